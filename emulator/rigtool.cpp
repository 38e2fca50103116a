// duovault-rig: creates, shows and changes emulated rigs.
#include "describe.h"
#include "presets.h"
#include "rig.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

// Turns one command line into one operation on a rig and an exit status. run() picks the verb,
// Arguments sorts what follows it into positionals and options, and create(), show() or change()
// carries the verb out through emu::Rig. Errors take two paths: a malformed command line is thrown
// as UsageError from any depth and ends in main() with the usage text, while a refusal by the rig
// comes back through an error string and ends in failed(). Handlers index the positionals
// directly, so expect() has to run before them.
const char kUsage[] =
    "usage: duovault-rig create RIG PRESET\n"
    "       duovault-rig show RIG [--json]\n"
    "       duovault-rig plug RIG CONTROLLER PORT [--model M] [--serial S] [--capacity UNITS]\n"
    "       duovault-rig unplug RIG CONTROLLER PORT\n"
    "       duovault-rig fail RIG CONTROLLER SLOT MEMBER\n"
    "       duovault-rig restore RIG CONTROLLER SLOT MEMBER\n"
    "       duovault-rig rebuild RIG CONTROLLER SLOT PERCENT\n"
    "       duovault-rig --help\n"
    "PRESET is one of: empty, free-pair, safe-pair, normal-pair, two-controllers, plain-beside.\n"
    "SLOT is a controller's volume slot (0-4). Controllers, ports, slots and members\n"
    "count from 0, as `show` numbers them. UNITS are 32 MiB capacity units.\n";

// Exit statuses: 1 when the operation on the rig failed, 2 when the command line itself was wrong.
constexpr int kFailed = 1;
constexpr int kBadUsage = 2;

struct UsageError {
    std::string what;
};

// Hands back the status so that callers can print and leave in one return statement.
int usage(const std::string &what)
{
    std::fprintf(stderr, "duovault-rig: %s\n%s", what.c_str(), kUsage);
    return kBadUsage;
}

int failed(const std::string &rig, const std::string &what)
{
    std::fprintf(stderr, "duovault-rig: %s: %s\n", rig.c_str(), what.c_str());
    return kFailed;
}

// std::stoul stops quietly at the first character that is no digit, so the count it consumed is
// compared with the whole length: "12x" uses 2 of 3 characters and is refused.
unsigned long number(const std::string &text, const char *what, unsigned long max)
{
    size_t used = 0;
    unsigned long value = 0;
    try {
        value = std::stoul(text, &used);
    } catch (...) {
        // Text without a number and a value too large for unsigned long both land here; 0 cannot
        // equal the length of a non-empty text, so the check below refuses them.
        used = 0;
    }
    // Empty text needs its own test because 0 used of 0 would match. A leading minus does too, as
    // std::stoul accepts it and wraps the value around.
    if (text.empty() || used != text.size() || text[0] == '-' || value > max)
        throw UsageError{std::string(what) + " \"" + text + "\" is not a number from 0 to " +
                         std::to_string(max)};
    return value;
}

// The arguments after the verb: positional ones, then --name value options.
struct Arguments {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;

    // Each verb passes the options it knows, so one that belongs to another verb is refused as
    // unknown.
    Arguments(int argc, char **argv, const std::set<std::string> &valued, const std::set<std::string> &flags)
    {
        // Skips the program name and the verb.
        for (int i = 2; i < argc; ++i) {
            const std::string a = argv[i];
            if (a.rfind("--", 0) != 0) {
                positional.push_back(a);
            } else if (flags.count(a)) {
                options.push_back({a, ""});
            } else if (valued.count(a)) {
                if (i + 1 >= argc)
                    throw UsageError{a + " needs a value"};
                // The next argument is the value whatever it looks like, and stepping over it
                // keeps it out of the positionals.
                options.push_back({a, argv[++i]});
            } else {
                throw UsageError{"unknown option " + a};
            }
        }
    }

    void expect(size_t count, const char *verb) const
    {
        if (positional.size() != count)
            throw UsageError{std::string(verb) + " takes " + std::to_string(count) + " arguments"};
    }

    // Null means the option was not given. If it was repeated, the first one counts. The pointer
    // lives only as long as these Arguments.
    const std::string *option(const std::string &name) const
    {
        for (const auto &o : options)
            if (o.first == name)
                return &o.second;
        return nullptr;
    }
};

// A catalogue disk whose serial the rig does not use yet.
emu::Disk unusedDisk(const emu::RigState &rig)
{
    std::set<std::string> serials;
    for (const auto &a : rig.attachments) {
        if (const auto *plain = std::get_if<emu::PlainDisk>(&a))
            serials.insert(plain->disk.serial);
        else
            for (const auto &port : std::get<emu::Controller>(a).ports)
                if (port.disk)
                    serials.insert(port.disk->serial);
    }
    // Has no upper bound: it ends at the first catalogue disk whose serial is not in the set.
    for (int i = 0;; ++i) {
        emu::Disk d = emu::CatalogDisk(i);
        if (!serials.count(d.serial))
            return d;
    }
}

int create(const Arguments &args)
{
    args.expect(2, "create");
    const std::string &rig = args.positional[0];
    const std::string &preset = args.positional[1];
    const auto &names = emu::PresetNames();
    // Checked before the rig is touched, so a misspelt preset is a usage error.
    if (std::find(names.begin(), names.end(), preset) == names.end())
        throw UsageError{"unknown preset \"" + preset + "\""};
    std::string error;
    if (!emu::Rig::create(rig, preset, &error))
        return failed(rig, error);
    return 0;
}

int show(const Arguments &args, const emu::Rig &rig)
{
    const QString path = QString::fromStdString(rig.path());
    const QByteArray text = args.option("--json") ? emu::RigAsJson(path, rig.state())
                                                  : emu::DescribeRig(path, rig.state()).toUtf8();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    return 0;
}

bool plug(const Arguments &args, emu::Rig &rig, std::string *error)
{
    const int controller = static_cast<int>(number(args.positional[1], "CONTROLLER", 99));
    const int port = static_cast<int>(number(args.positional[2], "PORT", 99));
    const emu::Disk catalog = unusedDisk(rig.state());
    const std::string *model = args.option("--model");
    const std::string *serial = args.option("--serial");
    const std::string *capacity = args.option("--capacity");
    // Units become sectors here: --capacity 32 means 32 x 32 MiB, which is 1 GiB.
    const uint64_t sectors = capacity ? number(*capacity, "--capacity", 0xFFFFFFFFul) * emu::kSectorsPerUnit
                                      : catalog.sectors();
    // Each option replaces only its own part: with --serial alone, model and capacity still come
    // from the catalogue disk.
    const emu::Disk disk = emu::MakeDisk(model ? *model : catalog.model, serial ? *serial : catalog.serial, sectors);
    return rig.plug(controller, port, disk, emu::Layout::mbr(), error);
}

int change(const std::string &verb, const Arguments &args)
{
    const bool isPlug = verb == "plug";
    // The count includes RIG: three for plug and unplug, four for the verbs that also take a
    // member or a percentage.
    args.expect(verb == "unplug" || isPlug ? 3 : 4, verb.c_str());
    const std::string &path = args.positional[0];
    // Numbers first: a bad number is a usage error whatever the rig holds.
    std::vector<int> n;
    // Starts at 1 because positional 0 is the rig's path, so n[0] is the controller. plug()
    // converts its own numbers.
    for (size_t i = 1; i < args.positional.size() && !isPlug; ++i)
        n.push_back(static_cast<int>(number(args.positional[i], "argument", 999)));

    std::string error;
    auto rig = emu::Rig::open(path, &error);
    if (!rig)
        return failed(path, error);
    bool done = false;
    if (isPlug)
        done = plug(args, *rig, &error);
    else if (verb == "unplug")
        done = rig->unplug(n[0], n[1], &error);
    else if (verb == "fail")
        done = rig->fail(n[0], n[1], n[2], &error);
    else if (verb == "restore")
        done = rig->restore(n[0], n[1], n[2], &error);
    else
        done = rig->rebuild(n[0], n[1], n[2], &error);
    return done ? 0 : failed(path, error);
}

int run(int argc, char **argv)
{
    if (argc < 2)
        return usage("no verb given");
    const std::string verb = argv[1];
    if (verb == "--help" || verb == "-h" || verb == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (verb == "create")
        return create(Arguments(argc, argv, {}, {}));
    if (verb == "show") {
        const Arguments args(argc, argv, {}, {"--json"});
        args.expect(1, "show");
        std::string error;
        auto rig = emu::Rig::open(args.positional[0], &error);
        return rig ? show(args, *rig) : failed(args.positional[0], error);
    }
    if (verb == "plug")
        return change(verb, Arguments(argc, argv, {"--model", "--serial", "--capacity"}, {}));
    // change() treats whatever it does not recognise as rebuild, so a new verb needs a branch
    // there as well as a name here.
    if (verb == "unplug" || verb == "fail" || verb == "restore" || verb == "rebuild")
        return change(verb, Arguments(argc, argv, {}, {}));
    return usage("unknown verb \"" + verb + "\"");
}

}  // namespace

int main(int argc, char **argv)
{
    try {
        return run(argc, argv);
    } catch (const UsageError &e) {
        return usage(e.what);
    }
}
