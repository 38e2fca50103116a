// DuovaultSetup: the RAID manager of PXR58N controllers.
#include "startup.h"

int main(int argc, char **argv)
{
    return RunDuovaultSetup(argc, argv);
}
