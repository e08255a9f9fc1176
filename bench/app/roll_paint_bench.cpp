// The cost of one frame of the notes-ahead roll on a 10,000-note song, at 60
// frames a second, against a frame that only clears the same image (the
// least any frame pays), the two interleaved frame by frame. Counts every
// allocation made while the roll paints.
//
// roll_paint_bench [SECONDS]

#include "app/roll_marks.h"
#include "app/roll_painter.h"
#include "app/roll_song.h"
#include "bench/run_seconds.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

// The sanitizers bring an allocator of their own, which cannot be replaced:
// there the allocations go uncounted.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VARNEL_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VARNEL_SANITIZED 1
#endif

namespace {

std::atomic<uint64_t> allocations{0};

constexpr uint16_t kDivision = 480;
constexpr uint32_t kNotes = 10000;
constexpr double kFramesASecond = 60;

// Two hands of eighths and a chord accompaniment of quarters.
std::vector<std::unique_ptr<CSongTrack>> TenThousandNotes() {
    std::vector<std::unique_ptr<CSongTrack>> tracks;
    const uint32_t perTrack = kNotes / 4;
    for (uint8_t channel = 0; channel < 4; ++channel) {
        auto track = std::make_unique<CSongTrack>();
        const uint32_t length = channel < 2 ? kDivision / 2 : kDivision;
        (void)track->Reserve(perTrack * 2);
        MidiEvent* events = track->EventSlots();
        for (uint32_t i = 0; i < perTrack; ++i) {
            const uint8_t pitch = uint8_t((channel == 0 ? 64 : channel == 1 ? 45 : 52 + channel * 3) +
                                          (i * 7 + channel) % 12);
            events[2 * i] = {i == 0 ? 0 : 0u, uint8_t(0x90 | channel), pitch, 80, 0};
            events[2 * i + 1] = {length, uint8_t(0x80 | channel), pitch, 0, 0};
        }
        track->SetCount(perTrack * 2);
        tracks.push_back(std::move(track));
    }
    return tracks;
}

} // namespace

#ifndef VARNEL_SANITIZED
void* operator new(size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
#endif

int main(int argc, char** argv) {
    const double seconds = RunSeconds(argc, argv, 3, "roll_paint_bench [SECONDS]");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const auto tracks = TenThousandNotes();
    RollSong song;
    song.Load(tracks, 1, 2);
    const SongMeters meters(kDivision);
    RollMarks marks;
    marks.Reset(song);
    const RollPainter roll;
    const QRect area(0, 0, 1280, 400);
    QImage image(area.size(), QImage::Format_RGB32);
    const QBrush clear(QColor(248, 248, 250));
    RollFrame frame;
    frame.shift = kDivision / 2;
    // Half the notes played, so that ticks are drawn too.
    for (size_t i = 0; i < song.Notes().size(); i += 2) {
        const RollNote& note = song.Notes()[i];
        if (note.part == RollPart::Accompaniment) continue;
        SoloResult result;
        result.right = note.part == RollPart::Right;
        result.played = true;
        result.note = note.pitch;
        result.noteTick = note.start;
        result.keyTick = note.start + 20;
        result.offsetNs = 20'000'000;
        marks.Apply(song, result);
    }
    const double songTicks = song.Notes().back().end;
    using Clock = std::chrono::steady_clock;
    Clock::duration rollTime{}, clearTime{};
    uint64_t frames = 0, rollAllocations = 0;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    QPainter painter(&image);
    while (Clock::now() < end) {
        // A frame's step at 120 BPM and 60 frames a second.
        frame.position = double(frames % uint64_t(songTicks / 16)) * 16;
        const auto t0 = Clock::now();
        painter.fillRect(area, clear);
        const auto t1 = Clock::now();
        const uint64_t before = allocations.load(std::memory_order_relaxed);
        roll.Paint(painter, area, song, meters, marks, frame);
        rollAllocations += allocations.load(std::memory_order_relaxed) - before;
        const auto t2 = Clock::now();
        clearTime += t1 - t0;
        rollTime += t2 - t1;
        ++frames;
    }
    painter.end();
    const double rollUs = std::chrono::duration<double, std::micro>(rollTime).count() / double(frames);
    const double clearUs =
        std::chrono::duration<double, std::micro>(clearTime).count() / double(frames);
    std::printf("roll frame %.1f us (%.2f %% of a core at %.0f frames a second), clear alone %.1f us, "
                "ratio %.2f; %llu frames, ",
                rollUs, rollUs * kFramesASecond / 1e4, kFramesASecond, clearUs, rollUs / clearUs,
                (unsigned long long)frames);
#ifdef VARNEL_SANITIZED
    (void)rollAllocations;
    std::printf("allocations not counted under a sanitizer\n");
#else
    std::printf("%.3f allocations a frame\n", double(rollAllocations) / double(frames));
#endif
    return 0;
}
