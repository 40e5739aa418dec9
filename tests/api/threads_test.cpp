// Several threads decoding and encoding distinct images at once, from the
// very first call (the filter's start-up among them), give what one thread
// alone gives. Run under ThreadSanitizer by the tsan preset.
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api_fixtures.h"
#include "pcxflt/pcx.h"

namespace {

struct Outcome {
    std::vector<std::vector<uint8_t>> decoded;  // per file: whole, region, scaled
    std::vector<std::vector<uint8_t>> encoded;  // per file: its decoding written again
    bool operator==(const Outcome& other) const
    {
        return decoded == other.decoded && encoded == other.encoded;
    }
};

std::vector<uint8_t> Decoded(const std::vector<uint8_t>& file, int kind)
{
    struct pcx_info info;
    if (pcx_read_info(file.data(), file.size(), &info) != PCX_OK) {
        return {};
    }
    const int32_t width = kind == 2 ? 17 : kind == 1 ? info.width / 2 : info.width;
    const int32_t height = kind == 2 ? 9 : kind == 1 ? info.height / 2 : info.height;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    const size_t stride = static_cast<size_t>(width) * 4;
    int status = 0;
    if (kind == 0) {
        status = pcx_decode(file.data(), file.size(), PCX_FORMAT_RGBA8, pixels.data(), pixels.size(), stride);
    } else if (kind == 1) {
        status = pcx_decode_region(file.data(), file.size(), PCX_FORMAT_RGBA8, width / 2, height / 2,
                                   width, height, pixels.data(), pixels.size(), stride);
    } else {
        status = pcx_decode_scaled(file.data(), file.size(), PCX_FORMAT_RGBA8, width, height,
                                   pixels.data(), pixels.size(), stride);
    }
    return status == PCX_OK ? pixels : std::vector<uint8_t>();
}

Outcome Work(const std::vector<std::vector<uint8_t>>& files)
{
    Outcome outcome;
    for (const std::vector<uint8_t>& file : files) {
        for (int kind = 0; kind < 3; ++kind) {
            outcome.decoded.push_back(Decoded(file, kind));
        }
        struct pcx_info info;
        pcx_read_info(file.data(), file.size(), &info);
        const std::vector<uint8_t>& rgba = outcome.decoded[outcome.decoded.size() - 3];
        void* out = nullptr;
        size_t size = 0;
        if (!rgba.empty() && pcx_encode(rgba.data(), PCX_FORMAT_RGBA8, info.width, info.height,
                                        static_cast<size_t>(info.width) * 4, nullptr, 0, 0, &out,
                                        &size) == PCX_OK) {
            outcome.encoded.emplace_back(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + size);
            pcx_free(out);
        } else {
            outcome.encoded.emplace_back();
        }
    }
    return outcome;
}

TEST(Threads, DecodingAndEncodingAtOnceGiveWhatOneThreadGives)
{
    std::vector<std::vector<uint8_t>> files;
    for (const Layout& layout : AllLayouts()) {
        files.push_back(LayoutFile(layout, 64, 40, 31));
    }
    const int threads = 6;
    std::vector<Outcome> outcomes(threads);
    std::atomic<int> waiting{threads};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // All start together, so the first calls race.
            waiting.fetch_sub(1);
            while (waiting.load() > 0) {
                std::this_thread::yield();
            }
            // Each thread takes the files in its own order.
            std::vector<std::vector<uint8_t>> mine(files.begin() + t % files.size(), files.end());
            mine.insert(mine.end(), files.begin(), files.begin() + t % files.size());
            Outcome outcome = Work(mine);
            std::rotate(outcome.decoded.begin(),
                        outcome.decoded.end() - static_cast<ptrdiff_t>(3 * (t % files.size())),
                        outcome.decoded.end());
            std::rotate(outcome.encoded.begin(),
                        outcome.encoded.end() - static_cast<ptrdiff_t>(t % files.size()),
                        outcome.encoded.end());
            outcomes[t] = std::move(outcome);
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    const Outcome alone = Work(files);
    for (const std::vector<uint8_t>& decoded : alone.decoded) {
        ASSERT_FALSE(decoded.empty());
    }
    for (int t = 0; t < threads; ++t) {
        EXPECT_TRUE(outcomes[t] == alone) << "thread " << t;
    }
}

}  // namespace
