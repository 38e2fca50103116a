// A second copy of the program, as far as the instance tests need one:
//   instance_helper hold NAME [DIR...]  takes the instance lock, prints "held"
//                                       or "refused", and keeps the lock until
//                                       killed; with DIRs, in those places only
//                                       (each used when it exists)
//   instance_helper activate TITLE      sends the hand-over to the running copy
#include "handover.h"
#include "instance.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    if (std::strcmp(argv[1], "hold") == 0) {
        std::vector<InstancePlace> places;
        for (int i = 3; i < argc; ++i)
            places.push_back({argv[i], false, false});
        SetInstancePlaces(places);
        const bool held = CreateInstanceMutex(argv[2]);
        std::printf("%s\n", held ? "held" : "refused");
        std::fflush(stdout);
        while (held)
            ::pause();
        return 0;
    }
    if (std::strcmp(argv[1], "activate") == 0 && argc == 3) {
        ActivateRunningInstance(argv[2]);
        return 0;
    }
    return 2;
}
