/*
 * Checks how the installer's command line is split and turned into flags. A table of argument
 * lists goes through ParseSetupCommandLine one case at a time, and separate tests cover the stored
 * copies of the parameters and the splitting of a raw command line.
 */
#include "command_line.h"

#include <gtest/gtest.h>

namespace setup {
namespace {

struct CommandLineCase {
    std::vector<std::wstring> arguments;
    bool uninstall, silent, silentUninstall;
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, SetsTheFlagsOfItsParameters)
{
    const CommandLineCase& c = GetParam();
    const SetupCommandLine parsed = ParseSetupCommandLine(c.arguments);
    EXPECT_EQ(parsed.uninstall, c.uninstall);
    EXPECT_EQ(parsed.silent, c.silent);
    EXPECT_EQ(parsed.silentUninstall, c.silentUninstall);
    // The count takes in unknown parameters too: a lone sx sets no flag but counts 1.
    EXPECT_EQ(parsed.parameterCount, static_cast<int>(c.arguments.size()));
}

// A name matches whole, in either case, after at most one leading - or /: /DelPkg sets uninstall,
// while --delpkg and sx set nothing.
INSTANTIATE_TEST_SUITE_P(
    Parameters, CommandLineTest,
    ::testing::Values(CommandLineCase{{}, false, false, false}, CommandLineCase{{L"delpkg"}, true, false, false},
                      CommandLineCase{{L"DELPKG"}, true, false, false}, CommandLineCase{{L"-delpkg"}, true, false, false},
                      CommandLineCase{{L"/DelPkg"}, true, false, false}, CommandLineCase{{L"s"}, false, true, false},
                      CommandLineCase{{L"/S"}, false, true, false}, CommandLineCase{{L"-s"}, false, true, false},
                      CommandLineCase{{L"SilentDel"}, false, false, true},
                      // One quoted parameter is neither of its words.
                      CommandLineCase{{L"delpkg s"}, false, false, false},
                      CommandLineCase{{L"delpkg", L"s"}, true, true, false},
                      CommandLineCase{{L"--delpkg"}, false, false, false},
                      CommandLineCase{{L"sx"}, false, false, false}));

TEST(CommandLine, CopiesFourParametersAndCountsEvery)
{
    const SetupCommandLine parsed = ParseSetupCommandLine({L"a", L"/s", L"-delpkg", L"d", L"fifth"});
    // Five arguments are counted; the copies checked are the first four, and /s is stored as -s.
    EXPECT_EQ(parsed.parameterCount, 5);
    EXPECT_EQ(parsed.parameters[0], L"a");
    EXPECT_EQ(parsed.parameters[1], L"-s");
    EXPECT_EQ(parsed.parameters[2], L"-delpkg");
    EXPECT_EQ(parsed.parameters[3], L"d");
    EXPECT_TRUE(parsed.silent);
    EXPECT_TRUE(parsed.uninstall);
}

TEST(CommandLine, CutsAParameterCopyTo259Characters)
{
    const SetupCommandLine parsed = ParseSetupCommandLine({std::wstring(400, L'x')});
    EXPECT_EQ(parsed.parameters[0].size(), 259u);
}

TEST(CommandLine, SplitsQuotedArgumentsAndDropsTheProgram)
{
    // Quotes hold a word with spaces together: the program path goes, delpkg s stays one argument
    // and /S keeps its slash.
    const std::vector<std::wstring> arguments = SplitCommandLine(L"\"C:\\a b\\setup.exe\" \"delpkg s\" /S");
    ASSERT_EQ(arguments.size(), 2u);
    EXPECT_EQ(arguments[0], L"delpkg s");
    EXPECT_EQ(arguments[1], L"/S");
}

}  // namespace
}  // namespace setup
