// A second copy of the program, as far as the instance tests need one:
//   instance_helper hold NAME      takes the instance lock, prints "held" or
//                                  "refused", and keeps the lock until killed
//   instance_helper activate TITLE sends the hand-over to the running copy
#include "handover.h"
#include "instance.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    if (std::strcmp(argv[1], "hold") == 0) {
        const bool held = CreateInstanceMutex(argv[2]);
        std::printf("%s\n", held ? "held" : "refused");
        std::fflush(stdout);
        while (held)
            ::pause();
        return 0;
    }
    if (std::strcmp(argv[1], "activate") == 0) {
        ActivateRunningInstance(argv[2]);
        return 0;
    }
    return 2;
}
