// The main of the test programs whose cases share what lives as long as the process: servers on fixed ports,
// listeners that serve once, registries of devices. ctest runs each case alone, in a process and a network of its
// own (netns-run.sh); run as a program, with more than one case selected, the program does the same: it runs
// each case in a child of its own, one after the other, and answers whether all of them passed.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The selected cases, as filters that name each alone.
std::vector<std::string> selectedCases(const testing::UnitTest& program) {
    std::vector<std::string> cases;
    for (int i = 0; i < program.total_test_suite_count(); ++i) {
        const testing::TestSuite& suite = *program.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j)
            if (suite.GetTestInfo(j)->should_run())
                cases.push_back(std::string(suite.name()) + "." + suite.GetTestInfo(j)->name());
    }
    return cases;
}

// The words as exec takes them, ended by a null.
std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> list;
    for (std::string& w : words)
        list.push_back(w.data());
    list.push_back(nullptr);
    return list;
}

// Runs one case in a fresh process and network namespace; true when it passed.
bool runAlone(const std::string& program, const std::vector<std::string>& flags, const std::string& name) {
    std::vector<std::string> words = {XL_NETNS_RUN, program, "--gtest_filter=" + name};
    words.insert(words.end(), flags.begin(), flags.end());
    // The child asks for a namespace of its own even where this process has one already.
    std::vector<std::string> variables;
    for (char** v = environ; *v != nullptr; ++v)
        if (std::string_view(*v).rfind("XL_NETNS=", 0) != 0)
            variables.emplace_back(*v);

    std::fflush(stdout);
    pid_t child = 0;
    if (const int error =
            posix_spawn(&child, XL_NETNS_RUN, nullptr, nullptr, pointers(words).data(), pointers(variables).data());
        error != 0) {
        std::printf("cannot start %s: %s\n", XL_NETNS_RUN, std::strerror(error));
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Takes over when the run starts, once the filter has chosen the cases.
class CaseProcesses : public testing::EmptyTestEventListener {
public:
    CaseProcesses(std::string program, std::vector<std::string> flags)
        : m_program(std::move(program)),
          m_name(std::filesystem::path(m_program).filename()),
          m_flags(std::move(flags)) {}

    void OnTestProgramStart(const testing::UnitTest& program) override {
        const std::vector<std::string> cases = selectedCases(program);
        if (cases.size() <= 1)
            return;
        std::printf(
            "%s: its cases share state that lives as long as the process, so each of the %zu runs in a process and "
            "a network of its own, as under ctest.\n",
            m_name.c_str(), cases.size());
        std::vector<std::string> failed;
        for (const std::string& name : cases)
            if (!runAlone(m_program, m_flags, name))
                failed.push_back(name);
        std::printf("\n%s: %zu of %zu cases passed, each in a process of its own.\n", m_name.c_str(),
                    cases.size() - failed.size(), cases.size());
        for (const std::string& name : failed)
            std::printf("  FAILED %s\n", name.c_str());
        std::fflush(stdout);
        std::_Exit(failed.empty() ? EXIT_SUCCESS : EXIT_FAILURE);
    }

private:
    std::string m_program;
    std::string m_name;
    std::vector<std::string> m_flags;  // what the children are given besides their filter
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> flags;  // each child takes the same, but for the filter
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).rfind("--gtest_filter=", 0) != 0)
            flags.emplace_back(argv[i]);
    testing::InitGoogleTest(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests)) {
        // Before the printer, which would otherwise announce a run that the children make.
        testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
        testing::TestEventListener* printer = listeners.Release(listeners.default_result_printer());
        listeners.Append(new CaseProcesses(std::filesystem::read_symlink("/proc/self/exe"), std::move(flags)));
        listeners.Append(printer);
    }
    return RUN_ALL_TESTS();
}
