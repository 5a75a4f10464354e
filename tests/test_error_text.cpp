// The system's reason for a failed save, as the box shows it, under locales other
// than English: made with localedef into a folder of the test's own (LOCPATH), so
// the machine's own locales are not needed.
#include <unistd.h>

#include <gtest/gtest.h>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/core/headless.h"
#include "puzzle/puzzle.h"
#include "sound/sound.h"
#include "support/file_kind.h"
#include "support/files.h"
#include "support/held_sound.h"
#include "support/messages.h"
#include "support/program_test.h"

namespace {

// Sets LOCPATH and clears LANGUAGE (which would choose the messages' language over
// the locale's) for as long as it lives; then puts them and the locale back.
class LocaleScope {
public:
    explicit LocaleScope(const std::string& locpath) : locale_(std::setlocale(LC_ALL, nullptr))
    {
        if (const char* language = std::getenv("LANGUAGE")) language_ = language, hadLanguage_ = true;
        setenv("LOCPATH", locpath.c_str(), 1);
        unsetenv("LANGUAGE");
    }
    ~LocaleScope()
    {
        std::setlocale(LC_ALL, locale_.c_str());
        unsetenv("LOCPATH");
        if (hadLanguage_) setenv("LANGUAGE", language_.c_str(), 1);
    }

private:
    std::string locale_, language_;
    bool hadLanguage_ = false;
};

class ErrorTextTest : public ProgramTest {
protected:
    static void SetUpTestSuite()
    {
        locales = new ScratchDir;
        for (const char* spec :
             {"de_DE UTF-8 de_DE.UTF-8", "pl_PL UTF-8 pl_PL.UTF-8", "de_DE ISO-8859-1 de_DE.ISO-8859-1"}) {
            char input[16], charmap[16], name[32];
            std::sscanf(spec, "%15s %15s %31s", input, charmap, name);
            const std::string command = std::string("localedef -i ") + input + " -f " + charmap + " '" +
                                        locales->file(name) + "' >/dev/null 2>&1";
            // localedef warns, and says so in its status, about things it still makes.
            std::system(command.c_str());
            if (access((locales->file(name) + "/LC_MESSAGES").c_str(), F_OK) != 0)
                missing += std::string(name) + " ";
        }
    }
    static void TearDownTestSuite()
    {
        delete locales;
        locales = nullptr;
    }

    void SetUp() override
    {
        if (!missing.empty()) GTEST_SKIP() << "localedef could not make " << missing;
        ProgramTest::SetUp();
        UseSound(MakeWav(22050));  // something to write, so that a full device fails the write
    }

    static ScratchDir* locales;
    static std::string missing;
};

ScratchDir* ErrorTextTest::locales;
std::string ErrorTextTest::missing;

TEST_F(ErrorTextTest, TheReasonIsWindows1252InEveryLocale)
{
    const struct Case {
        const char* locale;
        const char* path;
        std::string reason;  // Windows-1252
    } cases[] = {
        {"de_DE.UTF-8", "/dev/full",
         "Auf dem Ger\xE4t ist kein Speicherplatz mehr verf\xFC"
         "gbar"},
        {"de_DE.UTF-8", "/no such folder/x", "Datei oder Verzeichnis nicht gefunden"},
        {"de_DE.ISO-8859-1", "/dev/full",
         "Auf dem Ger\xE4t ist kein Speicherplatz mehr verf\xFC"
         "gbar"},
        // U+0105 and U+017C are not in the code page.
        {"pl_PL.UTF-8", "/dev/full", "Brak miejsca na urz?dzeniu"},
        {"C", "/dev/full", "No space left on device"},
    };
    const LocaleScope scope(locales->path());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.path);
        ASSERT_NE(std::setlocale(LC_ALL, c.locale), nullptr);
        for (FileKind kind : {FileKind::Wav, FileKind::Puzzle}) {
            recorder.boxes.clear();
            SaveFile(kind, c.path);
            ASSERT_EQ(recorder.boxes.size(), 1u);
            EXPECT_EQ(recorder.boxes[0].text, SaveError(kind, c.reason));
        }
    }
}

// Without a display the box goes to standard error, in the terminal's encoding.
TEST_F(ErrorTextTest, WithoutADisplayTheReasonIsWrittenInTheLocalesEncoding)
{
    const struct Case {
        const char* locale;
        std::string line;  // in the locale's encoding
    } cases[] = {
        {"de_DE.UTF-8",
         "Auf dem Ger\xC3\xA4t ist kein Speicherplatz mehr verf\xC3\xBC"
         "gbar"},
        {"de_DE.ISO-8859-1",
         "Auf dem Ger\xE4t ist kein Speicherplatz mehr verf\xFC"
         "gbar"},
        {"pl_PL.UTF-8", "Brak miejsca na urz?dzeniu"},
    };
    const LocaleScope scope(locales->path());
    struct Installed : HeadlessBackend {
        Backend* const before = UseBackend(this);
        ~Installed() override { UseBackend(before); }
    } headless;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        ASSERT_NE(std::setlocale(LC_ALL, c.locale), nullptr);
        UseFileName("/dev/full");
        ::testing::internal::CaptureStderr();
        SaveWavFile();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "brindlox: " + kWavWriteError + " " + c.line + "\n");
    }
}

}  // namespace
