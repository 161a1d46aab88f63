// tavrovpn-gateway: the gateway server program an administrator runs, and
// the commands that administer its identity and authorization list.
#include <cstdlib>
#include <iostream>

#include "cli/args.h"
#include "cli/gateway_commands.h"
#include "protocol/errors.h"

namespace {

// The general help, printed for --help anywhere and after each usage error.
constexpr const char* USAGE = R"(uso: tavrovpn-gateway [--home PASTA] COMANDO [opções]

Comandos:
  run [--config ARQUIVO] [--CHAVE VALOR ...]
        Executa o gateway. Toda chave do arquivo de configuração também é uma
        opção (--tunnel-port 51821, --target db=127.0.0.1:5432, ...).
  authorize CHAVE_HEX [--until AAAA-MM-DD]
        Autoriza uma identidade (opcionalmente até a data, inclusive).
  revoke CHAVE_HEX
        Remove uma identidade; um gateway em execução corta seus túneis.
  list  Lista as identidades autorizadas (impressão digital e validade).
  show  Mostra a chave pública e a impressão digital deste gateway.
  share --name NOME --host HOST [--spa-port N] [--tunnel-port N]
        (--service RÓTULO=TARGET:PORTA_LOCAL ... | --vpn)
        Imprime um link de perfil (tavrovpn://perfil/...) para este gateway.

--home PASTA usa PASTA como pasta de dados (o mesmo que TAVROVPN_HOME).
)";

}  // namespace

int main(int argc, char** argv) {
    using namespace tavro::cli;
    try {
        int first = 1;
        // --home is recognized only as the very first word, in the forms "--home=PASTA" and
        // "--home PASTA".
        if (first < argc && std::string(argv[first]).rfind("--home", 0) == 0) {
            std::string value;
            std::string word = argv[first];
            // "--home=/srv/t" is 13 characters with '=' at index 6, so the value is "/srv/t";
            // otherwise the next word is the value.
            if (word.size() > 7 && word[6] == '=') {
                value = word.substr(7);
                first += 1;
            } else if (first + 1 < argc) {
                value = argv[first + 1];
                first += 2;
            } else {
                throw UsageError{"a opção --home precisa de um valor"};
            }
            // Exported before any command runs, so the command sees the folder exactly as if
            // TAVROVPN_HOME had been set.
            setenv("TAVROVPN_HOME", value.c_str(), 1);
        }
        // Nothing after the optional --home is a usage error, exit 2.
        if (first >= argc) throw UsageError{"nenhum comando"};
        const std::string command = argv[first];
        if (command == "--help" || command == "-h" || command == "help") {
            std::cout << USAGE;
            return 0;
        }
        // Checked before Args parses anything, so help still works next to options that would not
        // parse.
        for (int i = first + 1; i < argc; ++i) {
            if (std::string(argv[i]) == "--help") {
                std::cout << USAGE;
                return 0;
            }
        }
        // Options start after the command word; "vpn" is passed to the parser as the one option
        // gateway_share tests only for presence.
        Args args(argc, argv, first + 1, {"vpn"});
        if (command == "run") return gateway_run(args);
        if (command == "authorize") return gateway_authorize(args);
        if (command == "revoke") return gateway_revoke(args);
        if (command == "list") return gateway_list(args);
        if (command == "show") return gateway_show(args);
        if (command == "share") return gateway_share(args);
        throw UsageError{"comando desconhecido: " + command};
    } catch (const UsageError& e) {
        std::cerr << "tavrovpn-gateway: " << e.message << "\n\n" << USAGE;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "tavrovpn-gateway: " << e.what() << "\n";
        return 1;
    }
}
