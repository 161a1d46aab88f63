// Help texts of tavrovpn-cli.
#include "cli/client_usage.h"

namespace tavro::cli {

namespace {

// Raw literals with the TXT delimiter, so the texts keep their quotes, parentheses and line breaks
// exactly as printed. PROGRAM is also the fallback for any unknown group.
constexpr std::string_view PROGRAM = R"TXT(uso: tavrovpn-cli [--home PASTA] COMANDO [opções]

Comandos:
  identity               Mostra a identidade deste computador.
  identity export ARQUIVO | identity import ARQUIVO
                         Backup cifrado da identidade (.tavroid).
  profiles               Lista os servidores (perfis).
  profiles add LINK|ARQUIVO | export PERFIL [ARQUIVO] | remove PERFIL | link PERFIL
  test [PERFIL]          Mede a ida e volta de uma autorização (SPA).
  connect [PERFIL]       Conecta e fica em primeiro plano até SIGINT/SIGTERM.

PERFIL é o id ou o nome; sem ele vale o último usado (ou o primeiro).
--home PASTA usa PASTA como pasta de dados (o mesmo que TAVROVPN_HOME).
COMANDO --help mostra as opções de cada comando.
Saída: 0 sucesso, 1 falha, 2 linha de comando inválida.
)TXT";

// Shown for "identity"; the environment passphrase it mentions opens the local key and is separate
// from the backup's own passphrase.
constexpr std::string_view IDENTITY = R"TXT(uso: tavrovpn-cli identity [--json]
       tavrovpn-cli identity export ARQUIVO [--passphrase-fd N] [--force]
       tavrovpn-cli identity import ARQUIVO [--passphrase-fd N]

Sem ação: chave pública, impressão digital, proteção da chave e arquivo.
export  grava um backup cifrado com uma senha (mínimo 8 caracteres, pedida
        duas vezes no terminal); não substitui um arquivo existente sem --force.
import  restaura um backup; a chave atual fica guardada como client.key.bak-<data>.
--passphrase-fd N  lê a senha (uma linha) do descritor N em vez do terminal.
A chave privada local é aberta com TAVROVPN_KEY_PASSPHRASE quando protegida por senha.
)TXT";

// Its column order matches the tab-separated lines the profiles command prints, and the " (2)", "
// (3)" renaming matches unique_name.
constexpr std::string_view PROFILES = R"TXT(uso: tavrovpn-cli profiles [--json]
       tavrovpn-cli profiles add LINK|ARQUIVO
       tavrovpn-cli profiles export PERFIL [ARQUIVO] [--force]
       tavrovpn-cli profiles remove PERFIL
       tavrovpn-cli profiles link PERFIL

Sem ação: uma linha por perfil, separada por tabulações: id, nome, host,
tipo e serviços (rótulo → :porta local).
add     adiciona o perfil de um link tavrovpn://perfil/... ou de um arquivo JSON
        (um perfil ou uma lista); nomes repetidos ganham " (2)",
                           " (3)", ...;
        o último adicionado passa a ser o atual.
export  imprime o perfil em JSON, ou o grava em ARQUIVO.
link    imprime o link tavrovpn://perfil/... do perfil.
)TXT";

constexpr std::string_view TEST = R"TXT(uso: tavrovpn-cli test [PERFIL] [--timeout SEGUNDOS] [--json]

Envia uma autorização (SPA) ao gateway do perfil e imprime o tempo de ida e
volta em ms; sai com 1 quando não há resposta ou a identidade é recusada.
--timeout  espera máxima (padrão: knock_timeout das configurações).
)TXT";

// With --json the stream is one JSON object per line, told apart by "type", so a script can read
// it line by line.
constexpr std::string_view CONNECT = R"TXT(uso: tavrovpn-cli connect [PERFIL] [--json]

Conecta um perfil de serviços e fica em primeiro plano: imprime cada mudança
de estado (CONNECTING, CONNECTED, RECONNECTING, DISCONNECTED, ERROR), as portas
locais ("rótulo  127.0.0.1:PORTA -> alvo") e os eventos ("[spa] ...").
SIGINT ou SIGTERM desconecta e sai com 0; uma falha sai com 1.
--json  cada estado e evento como uma linha JSON ("type": "state" ou "log").
)TXT";

}  // namespace

// Exact, case-sensitive comparisons: "Profiles" or an empty word falls back to the program's help.
// Each result views a constexpr literal, so it stays valid for the whole run.
std::string_view client_usage(std::string_view group) {
    if (group == "identity") return IDENTITY;
    if (group == "profiles") return PROFILES;
    if (group == "test") return TEST;
    if (group == "connect") return CONNECT;
    return PROGRAM;
}

}  // namespace tavro::cli
