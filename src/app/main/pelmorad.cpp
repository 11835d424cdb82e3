// pelmorad: the full node and wallet without windows.
#include "app/daemon.h"

int main(int argc, char* argv[])
{
    return PelmoradMain(argc, argv);
}
