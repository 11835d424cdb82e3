// pelmora-cli: sends one command to a running node's RPC server and prints its answer.
#include "app/cli.h"

int main(int argc, char* argv[])
{
    return PelmoraCliMain(argc, argv);
}
