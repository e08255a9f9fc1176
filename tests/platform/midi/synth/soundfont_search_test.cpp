/*
 * Checks which SoundFont findSoundFont picks, given a chosen path and a folder, and what its error
 * says when it picks none. Each test gets an empty temporary folder and fills it with links to one
 * installed SoundFont, so candidates differ in name and not in content. Expected errors are
 * compared as text, which failure() takes from the exception.
 */
#include "platform/midi/midi_backend.h"
#include "platform/midi/synth/soundfont_search.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::synth_backend::findSoundFont;
using platform::synth_backend::kSoundFontFolder;

const std::string kTimGM6mb = std::string(kSoundFontFolder) + "/TimGM6mb.sf2";

class SoundFontSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kTimGM6mb)) << "scripts/setup.sh installs timgm6mb-soundfont";
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        folder = fs::temp_directory_path() / ("varnel-sf2-" + std::to_string(getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // A folder holding the given names, each a link to a real SoundFont.
    std::string with(std::initializer_list<const char*> names) {
        for (const char* name : names) fs::create_symlink(kTimGM6mb, folder / name);
        return folder.string();
    }

    std::string failure(const std::string& chosen, const std::string& where) {
        try {
            // An unexpected success comes back as "found " and the path, which matches no expected
            // message, so the failed comparison shows what was picked.
            return "found " + findSoundFont(chosen, where);
        } catch (const platform::midi_backend::OpenError& error) {
            return error.what();
        }
    }

    fs::path folder;
};

TEST_F(SoundFontSearchTest, TakesTheFirstGeneralMidiSoundFontOfTheFolder) {
    struct Case {
        std::initializer_list<const char*> present;
        const char* taken;
    };
    const Case cases[] = {
        {{"TimGM6mb.sf2"}, "TimGM6mb.sf2"},
        {{"TimGM6mb.sf2", "FluidR3_GM.sf2"}, "FluidR3_GM.sf2"},
        {{"TimGM6mb.sf2", "FluidR3_GM.sf2", "default-GM.sf2"}, "default-GM.sf2"},
    };
    for (const Case& c : cases) {
        // The cases share one folder. Without emptying it, links of the case before would still be
        // candidates, and linking TimGM6mb.sf2 a second time would throw.
        fs::remove_all(folder);
        fs::create_directories(folder);
        const std::string where = with(c.present);
        EXPECT_EQ(findSoundFont("", where), where + "/" + c.taken);
    }
}

TEST_F(SoundFontSearchTest, TheChosenOneComesFirstAndMustBeThere) {
    const std::string where = with({"TimGM6mb.sf2"});
    // The folder does not exist, so this passes only if the chosen file is enough by itself.
    EXPECT_EQ(findSoundFont(kTimGM6mb, folder / "nowhere"), kTimGM6mb);
    // The folder does hold a usable SoundFont: a bad choice must be reported, not quietly replaced
    // by it.
    EXPECT_EQ(failure("/nonexistent/piano.sf2", where),
              "The SoundFont in VARNEL_SOUNDFONT (/nonexistent/piano.sf2) is missing or is not "
              "a SoundFont");
    // A file that is no SoundFont is refused before FluidSynth tries to load it.
    EXPECT_EQ(failure(VARNEL_TEST_DATA_DIR "/CMakeLists.txt", where).rfind("The SoundFont in", 0),
              0u);
}

TEST_F(SoundFontSearchTest, NoSoundFontSaysWhatToInstall) {
    // The link leads to a real SoundFont, so it is the name alone that rules it out.
    with({"Other.sf2"});
    EXPECT_EQ(failure("", folder.string()),
              "No SoundFont found: install timgm6mb-soundfont or set VARNEL_SOUNDFONT");
}

} // namespace
