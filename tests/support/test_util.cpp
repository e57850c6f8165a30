/*
 * Support code for the tests. A single temporary root per process is created lazily, and TempDir
 * and FreshHome make numbered folders inside it. Small helpers read and write whole files and pack
 * 16-bit samples. Programs from the test bin folder are started with posix_spawn in one of two
 * ways: RunProgram runs one to completion, feeding stdin and capturing stdout and stderr through
 * pipes with an optional kill timeout, while BackgroundProgram leaves it running, to be polled by
 * Wait and stopped by Kill. Children inherit this process's environment, so HOME values set by
 * FreshHome before a spawn reach the spawned program.
 */
#include "test_util.h"

#include <fcntl.h>
#include <spawn.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "pipeline/program_state.h"

// Passed to posix_spawn so each child inherits the current environment, including any variables
// changed with setenv.
extern char** environ;

namespace fs = std::filesystem;

namespace qtest {

const std::string& TestRoot()
{
    // A function-local static, so the folder is made once on the first call and every later call
    // returns the same path. mkdtemp rewrites the XXXXXX in place, which is why the template lives
    // in a mutable string. A failure throws out of that first call.
    static const std::string root = [] {
        std::string tmpl = (fs::temp_directory_path() / "quorin-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        return tmpl;
    }();
    return root;
}

TempDir::TempDir()
{
    // The atomic counter gives each TempDir in this process its own name (t0, t1, ...). remove_all
    // first clears anything already under that name, so each object starts with an empty folder.
    static std::atomic<int> counter{0};
    m_path = TestRoot() + "/t" + std::to_string(counter++);
    fs::remove_all(m_path);
    fs::create_directories(m_path);
}

TempDir::~TempDir()
{
    // The error_code overload keeps the destructor from throwing, and a failed removal is ignored.
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    // trunc replaces any existing content. A file that cannot be opened leaves the stream failed,
    // so the check below throws for both failed opens and failed writes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // Copies the whole file. When the file cannot be opened nothing is inserted, so the result is
    // an empty string rather than an exception.
    s << in.rdbuf();
    return s.str();
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    const std::string s = ReadFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

bool FileExists(const std::string& path)
{
    std::error_code ec;
    // With the error_code overload, a path whose status cannot be read counts as absent instead of
    // throwing.
    return fs::exists(path, ec);
}

std::vector<uint8_t> Pack16(const std::vector<uint16_t>& samples)
{
    std::vector<uint8_t> out;
    // Low byte first: the sample 0x1234 becomes the bytes 0x34, 0x12.
    out.reserve(samples.size() * 2);
    for (uint16_t v : samples) {
        out.push_back(static_cast<uint8_t>(v & 0xff));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    return out;
}

std::vector<uint16_t> Unpack16(const std::vector<uint8_t>& bytes)
{
    // Integer division drops an odd trailing byte, so 5 bytes give 2 samples.
    std::vector<uint16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

std::string FreshHome()
{
    // Each call makes a new home folder (home0, home1, ...) rather than reusing one, so nothing
    // written by an earlier home carries over.
    static std::atomic<int> counter{0};
    const std::string root = TestRoot() + "/home" + std::to_string(counter++);
    fs::remove_all(root);
    fs::create_directories(root + "/.local/share");
    fs::create_directories(root + "/.config");
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/.config").c_str(), 1);
    // Runs after the three variables are set, so the reset happens with the new folders already in
    // place.
    ResetAllProgramState();
    return root;
}

namespace {
std::string DrainFd(int fd)
{
    std::string out;
    char buf[65536];
    ssize_t n;
    // Loops until read returns 0 (end of file, once every write end of the pipe is closed) or -1
    // on error.
    while ((n = read(fd, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    return out;
}
}  // namespace

RunResult RunProgram(const std::vector<std::string>& argv, const std::string& stdinText, int timeoutMs)
{
    if (argv.empty())
        throw std::invalid_argument("RunProgram needs a program");
    std::string program = argv[0];
    // A bare name is taken from the test bin folder, while a name containing a slash is used as
    // given. posix_spawn does not search PATH.
    if (program.find('/') == std::string::npos)
        program = std::string(QUORIN_TEST_BIN_DIR) + "/" + program;

    // The child reads inPipe[0] as stdin and writes outPipe[1] and errPipe[1]. The parent keeps
    // the other three ends.
    int outPipe[2], errPipe[2], inPipe[2];
    if (pipe(outPipe) || pipe(errPipe) || pipe(inPipe))
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // File actions run in order, so these closes come after the dup2 calls. They leave the child
    // holding only 0, 1 and 2. If the child kept inPipe[1] open, its stdin would never reach end
    // of file.
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], inPipe[0], inPipe[1]})
        posix_spawn_file_actions_addclose(&actions, fd);

    std::vector<char*> cargv;
    for (const std::string& a : argv)
        cargv.push_back(const_cast<char*>(a.c_str()));
    // argv[0] becomes the resolved path. The pointers refer to argv's strings and to program, and
    // both outlive the spawn call.
    cargv[0] = const_cast<char*>(program.c_str());
    cargv.push_back(nullptr);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends. Otherwise the parent's own write ends would keep the
    // reads below from ever reaching end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    close(inPipe[0]);
    RunResult result;
    // On a failed spawn every remaining end is closed and the result keeps exitCode -1, with err
    // set to "spawn failed".
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        close(inPipe[1]);
        result.err = "spawn failed";
        return result;
    }
    // stdin is written on its own thread while the output is read. This way a child that fills its
    // output pipe before consuming its input does not stall both sides. Closing the write end
    // gives the child end of file, and a failed write stops early.
    std::thread writer([&] {
        size_t done = 0;
        while (done < stdinText.size()) {
            const ssize_t n = write(inPipe[1], stdinText.data() + done, stdinText.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        close(inPipe[1]);
    });
    // The watchdog kills the program once its time is up; the pipes then close and the reads end.
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::thread watchdog([&] {
        // A timeout of 0 or less means no limit: the watchdog returns at once.
        if (timeoutMs <= 0)
            return;
        std::unique_lock<std::mutex> hold(lock);
        // With a predicate, wait_for returns false only when the time ran out while done was still
        // false.
        if (!ended.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return done; })) {
            result.timedOut = true;
            kill(pid, SIGKILL);  // not reaped yet: waitpid runs after `done`
        }
    });
    // stderr is drained on another thread while this thread drains stdout, so neither pipe can
    // fill up and block the child.
    std::thread errReader([&] { result.err = DrainFd(errPipe[0]); });
    result.out = DrainFd(outPipe[0]);
    errReader.join();
    writer.join();
    close(outPipe[0]);
    close(errPipe[0]);
    {
        // done is set under the lock before notifying, so a watchdog that is still waiting wakes
        // at once instead of killing a program that has already ended.
        std::lock_guard<std::mutex> hold(lock);
        done = true;
    }
    ended.notify_all();
    watchdog.join();
    int status = 0;
    // Reaping happens only after the watchdog has been joined, so its kill cannot reach a recycled
    // pid.
    waitpid(pid, &status, 0);
    // A signal death maps to 128 plus the signal number: a SIGKILL from the watchdog (signal 9)
    // gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv, const std::string& logDir)
{
    // at() throws out_of_range on an empty argument vector. The name lookup is the same as in
    // RunProgram.
    std::string program = argv.at(0);
    if (program.find('/') == std::string::npos)
        program = std::string(QUORIN_TEST_BIN_DIR) + "/" + program;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = logDir.empty() ? "/dev/null" : logDir + "/stdout.txt";
    const std::string err = logDir.empty() ? "/dev/null" : logDir + "/stderr.txt";
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // O_APPEND means several programs, or restarts, that share one logDir add to the same files
    // instead of overwriting them.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<char*> cargv;
    for (const std::string& a : argv)
        cargv.push_back(const_cast<char*>(a.c_str()));
    cargv[0] = const_cast<char*>(program.c_str());
    cargv.push_back(nullptr);
    pid_t pid = 0;
    // On failure m_pid stays -1, so started() is false and Wait and Kill do nothing.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, cargv.data(), environ) == 0)
        m_pid = pid;
    posix_spawn_file_actions_destroy(&actions);
}

BackgroundProgram::~BackgroundProgram() { Kill(); }

int BackgroundProgram::Wait(int timeoutMs)
{
    // Once the child has been reaped, this returns the stored exit code, or -1 if it never
    // started.
    if (m_pid <= 0)
        return m_exit;
    // Polls with WNOHANG every 20 ms. For a timeout of 50 the checks fall at 0, 20, 40 and 60 ms,
    // and -1 is returned after the fourth.
    for (int waited = 0;; waited += 20) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            m_pid = -1;
            return m_exit;
        }
        if (waited >= timeoutMs)
            return -1;
        usleep(20000);
    }
}

void BackgroundProgram::Kill()
{
    if (m_pid <= 0)
        return;
    // SIGTERM first, with 3 s to exit. SIGKILL follows only when the program is still running
    // after that.
    kill(m_pid, SIGTERM);
    if (Wait(3000) < 0) {
        kill(m_pid, SIGKILL);
        Wait(3000);
    }
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    // The condition is tested before the timeout, so a timeout of 0 still checks once. With 120 ms
    // the checks fall at 0, 50, 100 and 150 ms.
    for (int waited = 0;; waited += 50) {
        if (condition())
            return true;
        if (waited >= timeoutMs)
            return false;
        usleep(50000);
    }
}

}  // namespace qtest
