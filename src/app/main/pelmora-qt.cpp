// pelmora-qt: the full node and wallet in a window.
#include "app/guimain.h"

int main(int argc, char* argv[])
{
    return GuiMain(argc, argv);
}
