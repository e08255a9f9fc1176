// The player's hands, tempo and takes as the window uses them, with no window:
// the frame's clock, the document and the player on virtual devices and the
// real timer.

#include "app/player.h"
#include "app/port_closes.h"
#include "app/tavlo_doc.h"
#include "headless_run.h"
#include "midi/in/in_port.h"
#include "midi/out/out_port.h"
#include "midi/sync/frame_sync.h"
#include "midi/sync/solo_state.h"
#include "song_fixtures.h"
#include "tests/midi/file/loaded_song.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vm = platform::virtual_midi;

namespace {

// No input device is ever added, so the tests start songs with PlayAccompaniment. The clock is
// opened and handed to the player before the output is opened, and a failed step ends SetUp there.
class PlayerPracticeTest : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        (void)InPortRegisterClass();
        (void)OutPortRegisterClass();
        AddDevices({"Out"}, {});
        (void)clock_.Create(nullptr);
        ASSERT_TRUE(clock_.Open(0, 10));
        player_ = std::make_unique<CPlayer>();
        player_->Create(clock_, nullptr);
        ASSERT_TRUE(player_->OpenOutput(0));
        // The process id in the name keeps test processes that run side by side from writing the
        // same file.
        take_ = (std::filesystem::temp_directory_path() /
                 ("varnel-player-take-" + std::to_string(::getpid()) + ".mid"))
                    .string();
    }
    void TearDown() override {
        // TearDown runs even when SetUp gave up early, so there may be no player yet. The port
        // closes are awaited before the base class removes the devices those ports were opened on.
        if (player_) player_->Stop();
        document_.reset();
        player_.reset();
        AwaitPortCloses();
        std::filesystem::remove(take_);
        HeadlessTest::TearDown();
    }

    void Load(const TempFile& song) {
        // The assignment destroys the former document before the new one loads into the same
        // player.
        document_ = std::make_unique<CTavloDoc>();
        ASSERT_EQ(document_->Load(song.path(), *player_), SongLoadResult::loaded);
    }
    // Plays the song to its end, collecting as the window does.
    bool PlayToTheEnd() {
        if (player_->Start(100, CPlayer::WithoutInput::PlayAccompaniment) !=
            CPlayer::StartResult::Started) {
            return false;
        }
        // Poll gives SongEnded a single time, so this loop must be the one that sees it; a test
        // that polls after it gets Idle. False means that the start was refused or that the time
        // limit passed.
        return WaitFor([&] {
            (void)platform::PumpMessages();
            return player_->Poll() == CPlayer::PollResult::SongEnded;
        });
    }

    CFrameSync clock_;
    std::unique_ptr<CPlayer> player_;
    std::unique_ptr<CTavloDoc> document_;
    std::string take_;
};

TEST_F(PlayerPracticeTest, HandsAndTemposOutOfRangeAreRefusedAndChangeNothing) {
    EXPECT_EQ(player_->RightChannel(), 1);
    EXPECT_EQ(player_->LeftChannel(), 2);
    // One channel out of range refuses the pair: the valid 3 is not taken for the other hand
    // either.
    EXPECT_FALSE(player_->SetHands(17, 3));
    EXPECT_FALSE(player_->SetHands(3, 17));
    EXPECT_EQ(player_->RightChannel(), 1);
    EXPECT_EQ(player_->LeftChannel(), 2);
    // No channel at all is a valid choice for a hand, and 16 is the highest channel.
    EXPECT_TRUE(player_->SetHands(kSoloNoChannel, 16));
    EXPECT_EQ(player_->RightChannel(), kSoloNoChannel);
    EXPECT_EQ(player_->LeftChannel(), 16);

    for (const uint16_t refused : {0, 20, 33, 205, 1000}) {
        EXPECT_FALSE(player_->SetTempoPercent(refused)) << refused;
    }
    // The player and the clock each hold a tempo, so a refusal has to leave both alone.
    EXPECT_EQ(player_->TempoPercent(), 100);
    EXPECT_EQ(clock_.GetTempoPercent(), 100);
}

TEST_F(PlayerPracticeTest, ATempoChangedWhilePlayingReachesTheClockAndTheNextStart) {
    const TempFile song(Smf({AccompanimentTrack(4, 40, 960, 10)}));
    Load(song);
    ASSERT_EQ(player_->Start(100, CPlayer::WithoutInput::PlayAccompaniment),
              CPlayer::StartResult::Started);
    EXPECT_TRUE(player_->SetTempoPercent(50));
    // The clock follows at once, in the middle of the song, without a new start.
    EXPECT_EQ(clock_.GetTempoPercent(), 50);
    player_->Stop();
    // Something else put the clock back: the player's tempo is the one played.
    ASSERT_TRUE(clock_.SetTempoPercent(100));
    ASSERT_EQ(player_->Start(100, CPlayer::WithoutInput::PlayAccompaniment),
              CPlayer::StartResult::Started);
    // Start hands the player's own 50 to the clock again, over the 100 set behind its back.
    EXPECT_EQ(clock_.GetTempoPercent(), 50);
}

TEST_F(PlayerPracticeTest, EachStartRecordsANewTakeThatCanBeSavedOnceTheSongHasEnded) {
    std::string message;
    EXPECT_FALSE(player_->SavePerformance(take_, message));
    EXPECT_EQ(message, "nothing has been recorded to save");

    player_->SetRecording(true);
    const TempFile first(Smf({AccompanimentTrack(3, 40)}));
    Load(first);
    ASSERT_EQ(player_->Start(100, CPlayer::WithoutInput::PlayAccompaniment),
              CPlayer::StartResult::Started);
    // A take counts as a performance once it has ended, and until then saving is refused with a
    // message of its own.
    EXPECT_FALSE(player_->HasPerformance());
    EXPECT_FALSE(player_->SavePerformance(take_, message));
    EXPECT_EQ(message, "the performance is still being recorded: stop the song first");
    // The song ends on its own: the next collect ends the take.
    ASSERT_TRUE(WaitFor([&] {
        (void)platform::PumpMessages();
        return player_->Poll() == CPlayer::PollResult::SongEnded;
    }));
    EXPECT_TRUE(player_->HasPerformance());

    // A second song and Start: the first take is gone.
    const TempFile second(Smf({AccompanimentTrack(2, 70)}));
    Load(second);
    EXPECT_TRUE(player_->HasPerformance()) << "loading another song keeps the take";
    ASSERT_TRUE(PlayToTheEnd());
    ASSERT_TRUE(player_->SavePerformance(take_, message)) << message;
    // No event was lost while recording, so the notes read back below are the whole take.
    EXPECT_EQ(player_->PerformanceDropped(), 0u);
    const LoadedSong saved(take_.c_str());
    ASSERT_TRUE(saved.opened);
    std::vector<uint8_t> notes;
    for (const auto& track : saved.tracks) {
        for (uint32_t i = 0; i < track->GetCount(); ++i) {
            const MidiEvent& event = track->GetEvents()[i];
            // Note ons with velocity 0 are note offs and are left out. The channel is masked away,
            // so notes of any channel count.
            if ((event.status & 0xF0) == 0x90 && event.data2 != 0) notes.push_back(event.data1);
        }
    }
    // The second song's two notes, from 70 up. The first song's, from 40 up, would be here too if
    // the new start had added to the old take.
    EXPECT_EQ(notes, (std::vector<uint8_t>{70, 71}));

    // Recording off: a Start keeps the last take.
    player_->SetRecording(false);
    ASSERT_TRUE(PlayToTheEnd());
    EXPECT_TRUE(player_->HasPerformance());

    // The folder does not exist, so the file cannot be created, and the message names the path as
    // it was given.
    EXPECT_FALSE(player_->SavePerformance("/nonexistent-folder/take.mid", message));
    EXPECT_EQ(message, "cannot create /nonexistent-folder/take.mid");
}

TEST_F(PlayerPracticeTest, APollSaysOnceThatTheSongEndedOrItsOutputWasLost) {
    using Poll = CPlayer::PollResult;
    player_->SetRecording(true);
    EXPECT_EQ(player_->Poll(), Poll::Idle);
    const TempFile song(Smf({AccompanimentTrack(2, 40)}));
    Load(song);
    ASSERT_TRUE(PlayToTheEnd());
    EXPECT_TRUE(player_->HasPerformance()) << "the poll that saw the end ended the take";
    // The end has been told by the poll inside PlayToTheEnd, so this one has nothing left to say.
    EXPECT_EQ(player_->Poll(), Poll::Idle);

    // Stopped by Stop: no end to tell of.
    ASSERT_EQ(player_->Start(100, CPlayer::WithoutInput::PlayAccompaniment),
              CPlayer::StartResult::Started);
    EXPECT_EQ(player_->Poll(), Poll::Playing);
    player_->Stop();
    EXPECT_EQ(player_->Poll(), Poll::Idle);

    // Long enough that the output goes while the song is still playing.
    const TempFile longer(Smf({AccompanimentTrack(4, 40, 960, 960)}));
    Load(longer);
    ASSERT_EQ(player_->Start(100, CPlayer::WithoutInput::PlayAccompaniment),
              CPlayer::StartResult::Started);
    vm::unplug(outputs_[0], true);
    // Nothing stops the player between the unplug and this call: the poll itself finds the loss,
    // stops the song and reports it, and the next poll is Idle again.
    EXPECT_EQ(player_->Poll(), Poll::OutputLost);
    EXPECT_FALSE(player_->IsStarted()) << "a lost output stops the song";
    EXPECT_EQ(player_->Poll(), Poll::Idle);
}

// The bars come from the loaded song's time signatures, from the bytes the
// reader holds for a small song and from the file read again for a large one.
TEST_F(PlayerPracticeTest, TheSongsBarsAreItsTimeSignatures) {
    // In a time signature event, 0xFF 0x58 with length 4, the denominator is stored as a power of
    // two: 0x03 0x02 is 3/4, and 0x06 0x03 is 6 over 2^3, or 6/8. The delta 0x87 0x40 is 7 * 128 +
    // 64 = 960 ticks.
    const Bytes meters = {0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08,       // 3/4
                          0x87, 0x40, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08, // 6/8 at 960
                          0x00, 0xFF, 0x2F, 0x00};
    Bytes notes;
    // Four bytes for each of 300000 events make 1.2 million bytes, which is what makes the second
    // song the large one. They all stand at tick 0, so the track adds size but no length.
    for (int i = 0; i < 300000; ++i) notes.insert(notes.end(), {0x00, 0x90, 0x3C, 0x40});
    const TempFile small(Smf({meters}));
    const TempFile large(Smf({meters, notes + Bytes{0x00, 0xFF, 0x2F, 0x00}}));
    for (const TempFile* song : {&small, &large}) {
        Load(*song);
        // The span looks into the document's own list, so it must not be used after the next Load
        // replaces the document.
        const std::span<const SongMeter> all = document_->GetMeters()->All();
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[0].songTime, 0u);
        EXPECT_EQ(all[0].numerator, 3);
        EXPECT_EQ(all[0].denominator, 4);
        EXPECT_EQ(all[1].songTime, 960u);
        EXPECT_EQ(all[1].numerator, 6);
        EXPECT_EQ(all[1].denominator, 8);
    }
}

} // namespace
