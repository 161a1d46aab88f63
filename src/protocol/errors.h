// Error kinds shared by every module. Each carries the complete user- or
// operator-facing message; callers catch by kind, never by text.
#pragma once

#include <stdexcept>
#include <string>

namespace tavro {

// Root of all errors raised by our own code.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bad arguments and bad stored data.
class ValueError : public Error {
public:
    using Error::Error;
};

// Socket and operating-system failures.
class OsError : public Error {
public:
    using Error::Error;
};

// A stream broke or was closed by the peer.
class ConnectionError : public OsError {
public:
    using OsError::OsError;
};

// A socket operation ran past its time-out.
class TimeoutError : public OsError {
public:
    using OsError::OsError;
};

// Framing violations on a tunnel connection.
class ProtocolError : public ConnectionError {
public:
    using ConnectionError::ConnectionError;
};

// An AEAD tag did not verify (wrong key, tampering, reordering, replay).
class AuthenticationError : public Error {
public:
    AuthenticationError() : Error("falha de autenticação do frame") {}
    using Error::Error;
};

// A counter or size limit was exhausted.
class OverflowError : public Error {
public:
    using Error::Error;
};

// Failed operations at run time.
class RuntimeError : public Error {
public:
    using Error::Error;
};

// Protocol v3 builders reject bad local arguments with this kind.
class V3Error : public ValueError {
public:
    using ValueError::ValueError;
};

}  // namespace tavro
