// Shared fixture of the device tests: a fresh home and working folder, a simulated scanner
// configured by a small INI file with its control file, a recording message sink, and a recorder
// that sits between the controller and the library to see (or change) the calls it makes.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/globals.h"
#include "device/device_hooks.h"
#include "device/model_table.h"
#include "device/orvik_scanner.h"
#include "settings/settings.h"
#include "test_util.h"

namespace devtest {

inline std::string PluginPath() { return std::string(QUORIN_TEST_BIN_DIR) + "/plugins/KV10.so"; }

class RecordingSink : public OrvikMessageSink {
public:
    void ShowMessage(const wxString& text, const wxString& caption) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_messages.push_back(text.ToStdString());
        m_captions.push_back(caption.ToStdString());
    }
    std::vector<std::string> Messages()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_messages;
    }
    std::vector<std::string> Captions()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_captions;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_messages, m_captions;
};

// Records every command and may change what reaches the library.
struct Recorder {
    ScannerDeviceIOProc real = nullptr;
    std::mutex lock;
    std::vector<int32_t> ids;
    std::vector<std::vector<uint8_t>> records;  // copies of small records as sent
    // Returns -1 to forward, else the answer. Tests replace it while the status thread calls it, so
    // it is swapped and read under its own lock.
    struct Hook {
        std::mutex lock;
        std::function<int(int32_t, void*)> fn;
        Hook& operator=(std::function<int(int32_t, void*)> f)
        {
            std::lock_guard<std::mutex> l(lock);
            fn.swap(f);
            return *this;
        }
        std::function<int(int32_t, void*)> Get()
        {
            std::lock_guard<std::mutex> l(lock);
            return fn;
        }
    } before;

    static Recorder*& Current()
    {
        static Recorder* current = nullptr;
        return current;
    }
    static uint8_t Entry(int32_t id, void* record)
    {
        Recorder* r = Current();
        size_t size = 0;
        if (record) {
            switch (id) {
            case ID_FilmMove: case ID_FilmMoveStep: size = sizeof(FilmMoveRecord); break;
            case ID_Scan: size = sizeof(ScanParam); break;
            case ID_SetFilmIndex: size = 4; break;
            case ID_AutoFocus: size = sizeof(FocusPointRecord); break;
            case ID_DminAlignmentFilm: size = sizeof(DminRecord); break;
            case ID_FindFirstScanner: case ID_FindNextScanner: size = sizeof(ScannerDescriptor); break;
            default: break;
            }
        }
        {
            std::lock_guard<std::mutex> lock(r->lock);
            r->ids.push_back(id);
            const uint8_t* bytes = static_cast<const uint8_t*>(record);
            r->records.emplace_back(bytes, bytes + size);
        }
        if (const std::function<int(int32_t, void*)> before = r->before.Get()) {
            const int answer = before(id, record);
            if (answer >= 0)
                return static_cast<uint8_t>(answer);
        }
        return r->real(id, record);
    }
    std::vector<int32_t> Ids()
    {
        std::lock_guard<std::mutex> l(lock);
        return ids;
    }
    // The last record sent with a command id.
    std::vector<uint8_t> Last(int32_t id)
    {
        std::lock_guard<std::mutex> l(lock);
        for (size_t i = ids.size(); i-- > 0;)
            if (ids[i] == id)
                return records[i];
        return {};
    }
    void Clear()
    {
        std::lock_guard<std::mutex> l(lock);
        ids.clear();
        records.clear();
    }
};

class SimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtest::FreshHome();
        ResetSettings();
        ResetDeviceHooks();
        ResetModelTable();
        g_strWorkDir = wxString::FromUTF8(m_dir.path() + "/");
        m_config = m_dir / "sim.ini";
        m_control = m_dir / "control.ini";
        setenv("QUORIN_SIM_CONFIG", m_config.c_str(), 1);
        SetDeviceMessageSink(&m_sink);
    }
    void TearDown() override
    {
        m_scanner.reset();
        Recorder::Current() = nullptr;
        SetDeviceMessageSink(nullptr);
        unsetenv("QUORIN_SIM_CONFIG");
        ResetDeviceHooks();
        ResetModelTable();
    }

    // Writes the simulator's configuration (instant, a control file, the test's state file) plus `extra`.
    void Configure(const std::string& extra = std::string())
    {
        qtest::WriteFile(m_config, "instant=1\ncontrol=" + m_control + "\nstate_file=" + (m_dir / "state.ini") +
                                       "\nscene_size=384\n" + extra);
    }
    // Writes the control file; a changing sequence number makes each write a new event.
    void Control(const std::string& text)
    {
        static int seq = 0;
        qtest::WriteFile(m_control, "seq=" + std::to_string(++seq) + "\n" + text);
    }

    // Creates a controller and opens the simulated scanner; polling every 10 ms.
    OrvikScanner& Open(const std::string& extra = std::string(), bool waitReady = true)
    {
        Configure(extra);
        m_scanner = std::make_unique<OrvikScanner>();
        m_scanner->m_nPollSleepMs = 10;
        EXPECT_TRUE(m_scanner->Init(wxString::FromUTF8(PluginPath()), "KV10"));
        EXPECT_TRUE(m_scanner->FindScanner());
        EXPECT_NE(m_scanner->SetScanner(), nullptr);
        if (waitReady) {
            EXPECT_TRUE(WaitFor([&] { return m_scanner->m_bReady.load() != 0; }));
        }
        return *m_scanner;
    }

    // Puts the recorder between the open controller and its library.
    Recorder& Record()
    {
        m_recorder.real = m_scanner->m_pFunc;
        Recorder::Current() = &m_recorder;
        OrvikScannerAutoLock lock(m_scanner->m_lock);
        m_scanner->m_pFunc = &Recorder::Entry;
        return m_recorder;
    }

    static bool WaitFor(const std::function<bool()>& done, int ms = 10000)
    {
        for (int waited = 0; waited < ms; waited += 5) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    std::string Log() { return qtest::FileExists(m_dir / "Debug.log") ? qtest::ReadFile(m_dir / "Debug.log") : ""; }
    bool LogHas(const std::string& text) { return Log().find(text) != std::string::npos; }

    // Full-area or partial scan into the working folder.
    bool ScanArea(int dpi, int format, float l, float t, float r, float b, const std::string& stem = "s")
    {
        ScanParam& p = m_scanner->m_scanParam;
        p.nResolution = dpi;
        p.nFormat = format;
        p.fLeft = l;
        p.fTop = t;
        p.fRight = r;
        p.fBottom = b;
        return m_scanner->Scan(stem + "_sdkRGB.raw", stem + "_sdkIR.raw", 0);
    }

    qtest::TempDir m_dir;
    std::string m_config, m_control;
    RecordingSink m_sink;
    Recorder m_recorder;
    std::unique_ptr<OrvikScanner> m_scanner;
};

}  // namespace devtest
