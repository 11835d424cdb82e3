/*
 * Checks SHA-256, SHA-1, RIPEMD-160 and two composite hashes by computing each digest along
 * separate paths and comparing the results. One path feeds the streaming engines, often in uneven
 * pieces; another calls the OpenSSL wrappers; a file of known digests judges both. The helpers
 * turn a message into digest bytes for one path, and the tests compare these as bytes or as hex in
 * memory order. The chosen SHA-256 block function is shared state, so a test that switches it
 * saves the previous choice and selects it again at the end.
 */
#include "crypto/hash.h"
#include "crypto/ripemd160.h"
#include "crypto/sha1.h"
#include "crypto/sha256.h"

#include "support/hex.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

using testsupport::ToHex;

// One line of the data file, with the message already repeated to its full length and the digest
// kept as hex text to compare with ToHex.
struct Vector
{
    std::string algorithm;
    Bytes message;
    std::string digest;
};

// Only the first three spaces separate fields, so the text itself may contain spaces. A line
// "sha256 3 DIGEST ab" has p1 = 6 and p2 = 8, reads the count 3 and yields the message "ababab". A
// file that cannot be opened gives an empty list.
std::vector<Vector> LoadVectors()
{
    std::ifstream file(PELMORA_TEST_DATA_DIR "/hash_vectors.txt");
    std::vector<Vector> vectors;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // algorithm, repeat count, digest, then the message text up to the end of the line
        size_t p1 = line.find(' ');
        size_t p2 = line.find(' ', p1 + 1);
        size_t p3 = line.find(' ', p2 + 1);
        Vector v;
        v.algorithm = line.substr(0, p1);
        unsigned long repeat = std::stoul(line.substr(p1 + 1, p2 - p1 - 1));
        // Without a third space the line has no text: the digest runs to the end of the line and
        // the message is empty, whatever the count.
        v.digest = line.substr(p2 + 1, p3 == std::string::npos ? std::string::npos : p3 - p2 - 1);
        std::string text = p3 == std::string::npos ? "" : line.substr(p3 + 1);
        for (unsigned long i = 0; i < repeat; i++)
            v.message.insert(v.message.end(), text.begin(), text.end());
        vectors.push_back(std::move(v));
    }
    return vectors;
}

// Feeds the message in pieces whose sizes cycle through the given list (an empty list: all at
// once).
template <typename Engine>
Bytes EngineHash(const Bytes& msg, const std::vector<size_t>& pieces)
{
    Engine engine;
    size_t pos = 0;
    // An empty message skips the loop, so Finish runs without any Update. Piece sizes must be
    // above zero, or pos would never advance.
    for (size_t i = 0; pos < msg.size(); i++) {
        // The last piece is cut to what remains: 200 bytes with the sizes 127 and 3 are fed as
        // 127, 3 and 70.
        size_t n =
            pieces.empty() ? msg.size() : std::min(pieces[i % pieces.size()], msg.size() - pos);
        engine.Update(msg.data() + pos, n);
        pos += n;
    }
    Bytes out(Engine::OUTPUT_SIZE);
    engine.Finish(out.data());
    return out;
}

template <typename Engine>
void CheckEngine(const Vector& v)
{
    // The sizes surround the 64-byte block. 1 and 63 fill one block exactly, 64 is then a whole
    // block, and 65 leaves one byte in the buffer. 127 followed by 3 crosses the boundary at 128.
    // The empty list sends the message whole.
    const std::vector<std::vector<size_t>> splits = {
        {}, {1}, {1, 63, 64, 65}, {65, 64, 63, 1}, {127, 3}};
    for (const auto& split : splits) {
        EXPECT_EQ(ToHex(EngineHash<Engine>(v.message, split)), v.digest)
            << v.algorithm << " of " << v.message.size() << " bytes, first piece "
            << (split.empty() ? 0 : split[0]);
    }
}

// Selects the OpenSSL function by name. The output must have the right size beforehand, since the
// functions write through a bare pointer: 32 bytes for sha256, 20 for the other two.
Bytes Evp(const std::string& algorithm, const Bytes& msg)
{
    Bytes out(algorithm == "sha256" ? 32 : 20);
    if (algorithm == "sha256")
        EvpSha256(msg.data(), msg.size(), out.data());
    if (algorithm == "sha1")
        EvpSha1(msg.data(), msg.size(), out.data());
    if (algorithm == "ripemd160")
        EvpRipemd160(msg.data(), msg.size(), out.data());
    return out;
}

// Hashes the 32 raw bytes of the first digest, not their hex text. Using one engine for both
// rounds also tests Reset after Finish.
Bytes EngineDoubleSha256(const Bytes& msg)
{
    unsigned char first[32];
    Bytes out(32);
    CSha256Engine engine;
    engine.Update(msg.data(), msg.size()).Finish(first);
    engine.Reset().Update(first, 32).Finish(out.data());
    return out;
}

// SHA-256 first, then RIPEMD-160 over its 32 bytes, which leaves 20.
Bytes EngineHash160(const Bytes& msg)
{
    unsigned char first[32];
    Bytes out(20);
    CSha256Engine().Update(msg.data(), msg.size()).Finish(first);
    CRipemd160Engine().Update(first, 32).Finish(out.data());
    return out;
}

// Keeps the low byte of each number. The callers use fixed seeds, so a failing input comes back on
// the next run.
Bytes RandomBytes(std::mt19937& rng, size_t n)
{
    Bytes v(n);
    for (auto& b : v)
        b = static_cast<unsigned char>(rng());
    return v;
}

}  // namespace

TEST(HashEngines, PublishedVectorsWholeAndInPieces)
{
    const std::vector<Vector> vectors = LoadVectors();
    // An unreadable data file gives an empty list, and the loop below would then pass without
    // checking anything.
    ASSERT_GE(vectors.size(), 19u);
    for (const Vector& v : vectors) {
        // Composite entries match none of these names and are left to their own test.
        if (v.algorithm == "sha256")
            CheckEngine<CSha256Engine>(v);
        if (v.algorithm == "sha1")
            CheckEngine<CSha1Engine>(v);
        if (v.algorithm == "ripemd160")
            CheckEngine<CRipemd160Engine>(v);
    }
}

TEST(HashEngines, OpenSslOneShotsGiveThePublishedVectors)
{
    for (const Vector& v : LoadVectors()) {
        if (v.algorithm == "sha256" || v.algorithm == "sha1" || v.algorithm == "ripemd160") {
            EXPECT_EQ(ToHex(Evp(v.algorithm, v.message)), v.digest) << v.algorithm;
        }
    }
}

TEST(HashEngines, CompositesGiveTheirVectorsOnBothPaths)
{
    // Each composite is computed by the library function and again by chaining the engines, and
    // both must give the stored digest.
    for (const Vector& v : LoadVectors()) {
        if (v.algorithm == "sha256d") {
            uint256 h = DoubleSha256(v.message.begin(), v.message.end());
            // Takes the bytes in memory order. The hash's own hex text is reversed and would not
            // match the file.
            EXPECT_EQ(ToHex(h.begin(), 32), v.digest) << v.message.size();
            EXPECT_EQ(ToHex(EngineDoubleSha256(v.message)), v.digest);
            // The form that takes a whole container must agree with the one that takes two
            // iterators.
            EXPECT_EQ(DoubleSha256(v.message), h);
        }
        if (v.algorithm == "hash160") {
            uint160 h = Sha256Ripemd160(v.message.begin(), v.message.end());
            EXPECT_EQ(ToHex(h.begin(), 20), v.digest) << v.message.size();
            EXPECT_EQ(ToHex(EngineHash160(v.message)), v.digest);
            EXPECT_EQ(Sha256Ripemd160(v.message), h);
        }
    }
}

// Lengths around the block and padding boundaries, random contents and random split points.
TEST(HashEngines, MatchOpenSslOnRandomInputs)
{
    std::mt19937 rng(1226);
    std::vector<size_t> lengths;
    // SHA-256 padding needs one marker byte and eight length bytes, so 55 bytes still fit in one
    // block and 56 need a second. Every length up to 200 covers this step, its repeat at 119 and
    // 120, and the block edges at 64, 128 and 192.
    for (size_t n = 0; n <= 200; n++)
        lengths.push_back(n);
    for (int i = 0; i < 40; i++)
        lengths.push_back(rng() % 5000);
    for (size_t n : lengths) {
        const Bytes msg = RandomBytes(rng, n);
        // Adding 1 keeps both sizes above zero, as EngineHash requires: 1 to 70 and 1 to 130.
        const std::vector<size_t> split = {1 + rng() % 70, 1 + rng() % 130};
        EXPECT_EQ(EngineHash<CSha256Engine>(msg, split), Evp("sha256", msg)) << n;
        EXPECT_EQ(EngineHash<CSha1Engine>(msg, split), Evp("sha1", msg)) << n;
        EXPECT_EQ(EngineHash<CRipemd160Engine>(msg, split), Evp("ripemd160", msg)) << n;
        EXPECT_EQ(ToHex(DoubleSha256(msg).begin(), 32), ToHex(EngineDoubleSha256(msg))) << n;
        EXPECT_EQ(ToHex(Sha256Ripemd160(msg).begin(), 20), ToHex(EngineHash160(msg))) << n;
    }
}

// Every block function this processor can run, against the published vectors and the crypto
// library on random inputs; the engine and the double hash go through whichever is selected.
TEST(HashEngines, EverySha256KernelGivesTheSameDigests)
{
    // The portable function runs everywhere. The other is added only where the processor supports
    // it, because selecting it elsewhere fails.
    std::vector<Sha256Kernel> kernels{Sha256Kernel::PORTABLE};
    if (HasSha256Extensions())
        kernels.push_back(Sha256Kernel::SHA_EXTENSIONS);
    // The selection outlasts this test, so it is remembered here and put back at the end.
    const Sha256Kernel previous = ActiveSha256Kernel();
    const std::vector<Vector> vectors = LoadVectors();
    std::mt19937 rng(2612);
    for (Sha256Kernel kernel : kernels) {
        // Adds the kernel's number to each failure message inside the loop, as the checks
        // themselves do not name it.
        SCOPED_TRACE(static_cast<int>(kernel));
        ASSERT_TRUE(SelectSha256Kernel(kernel));
        EXPECT_EQ(ActiveSha256Kernel(), kernel);
        for (const Vector& v : vectors) {
            if (v.algorithm == "sha256")
                CheckEngine<CSha256Engine>(v);
            if (v.algorithm == "sha256d") {
                EXPECT_EQ(ToHex(DoubleSha256(v.message).begin(), 32), v.digest);
            }
        }
        // Both sides of the padding steps (55 and 56, 119 and 120) and of the block edge, then a
        // long input: 65537 bytes are 1024 whole blocks and one byte more.
        for (size_t n : {0, 1, 31, 32, 55, 56, 63, 64, 65, 80, 119, 120, 128, 1000, 65537}) {
            const Bytes msg = RandomBytes(rng, n);
            const std::vector<size_t> split = {1 + rng() % 70, 1 + rng() % 130};
            EXPECT_EQ(EngineHash<CSha256Engine>(msg, split), Evp("sha256", msg)) << n;
            // The expected value comes from OpenSSL alone, so a faulty kernel cannot affect both
            // sides of the comparison.
            EXPECT_EQ(ToHex(DoubleSha256(msg).begin(), 32),
                      ToHex(Evp("sha256", Evp("sha256", msg))))
                << n;
        }
    }
    ASSERT_TRUE(SelectSha256Kernel(previous));
}

// The extensions are used exactly where the processor reports them (the kernel's own flag list).
TEST(HashEngines, ShaExtensionsFollowTheProcessorsFlags)
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    bool fSha = false, fSse41 = false;
    while (std::getline(cpuinfo, line)) {
        // The first flags line is enough, and the search stops there. If the file cannot be read,
        // both flags stay false and the test expects no extensions.
        if (line.rfind("flags", 0) == 0) {
            // The leading space makes the match begin at the start of a flag name and not in the
            // middle of a longer one.
            fSha = line.find(" sha_ni") != std::string::npos;
            fSse41 = line.find(" sse4_1") != std::string::npos;
            break;
        }
    }
    EXPECT_EQ(HasSha256Extensions(), fSha && fSse41);
    const Sha256Kernel previous = ActiveSha256Kernel();
    // Selecting an unsupported kernel must return false. Where it succeeds the kernel has changed,
    // so the previous one is selected again below.
    EXPECT_EQ(SelectSha256Kernel(Sha256Kernel::SHA_EXTENSIONS), HasSha256Extensions());
    ASSERT_TRUE(SelectSha256Kernel(previous));
}

TEST(HashEngines, ResetStartsANewMessageAndZeroLengthIsANoOp)
{
    const Bytes abc = {'a', 'b', 'c'};
    unsigned char out[32];
    CSha256Engine sha;
    sha.Update(abc.data(), abc.size()).Update(nullptr, 0).Finish(out);
    // The first digest in out is overwritten unchecked; what counts is that the second message
    // does not continue the first.
    sha.Reset().Update(abc.data(), abc.size()).Finish(out);
    EXPECT_EQ(ToHex(out, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    CSha1Engine sha1;
    // The first message is only "ab". Bytes or a length left over from it would change the digest
    // of "abc" that follows.
    sha1.Update(abc.data(), 2).Finish(out);
    sha1.Reset().Update(abc.data(), 3).Finish(out);
    EXPECT_EQ(ToHex(out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");

    CRipemd160Engine rmd;
    rmd.Update(abc.data(), 1).Finish(out);
    rmd.Reset().Update(abc.data(), 3).Finish(out);
    EXPECT_EQ(ToHex(out, 20), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
}

TEST(DoubleSha256, TwoRangesHashTheirConcatenation)
{
    std::mt19937 rng(7);
    // 0 and 80 make one of the two ranges empty. The others cut inside a block, at its edge, or
    // just before the end.
    for (size_t split : {0, 1, 31, 32, 64, 79, 80}) {
        const Bytes msg = RandomBytes(rng, 80);
        EXPECT_EQ(DoubleSha256(msg.begin(), msg.begin() + split, msg.begin() + split, msg.end()),
                  DoubleSha256(msg.begin(), msg.end()))
            << split;
    }
    // Ranges of any element type hash their bytes; two 32-byte ids, as a merkle node is made.
    const std::string text = "a";
    const uint256 a = DoubleSha256(text.begin(), text.end());
    const uint256 b(7);
    // Joins the two ids by hand in the order in which the two-range call must read them.
    Bytes both(a.begin(), a.end());
    both.insert(both.end(), b.begin(), b.end());
    EXPECT_EQ(DoubleSha256(a.begin(), a.end(), b.begin(), b.end()), DoubleSha256(both));
    const std::vector<uint32_t> words = {0x64636261};  // "abcd" in memory order
    EXPECT_EQ(DoubleSha256(words.begin(), words.end()), DoubleSha256(Bytes{'a', 'b', 'c', 'd'}));
}

TEST(DoubleSha256, HexTextShowsTheDigestReversed)
{
    const Bytes abc = {'a', 'b', 'c'};
    const uint256 h = DoubleSha256(abc);
    std::string reversed;
    const std::string digest = "4f8b42c22dd3729b519ba6f68d2da7cc5b2d606d05daed5ad5128cc03e6c6358";
    // Takes pairs of digits from the end, so the two digits of a byte stay in order: the digest
    // ends in 3e6c6358 and the text begins with 58636c3e.
    for (size_t i = digest.size(); i >= 2; i -= 2)
        reversed += digest.substr(i - 2, 2);
    EXPECT_EQ(h.GetHexString(), reversed);
    // Parsing reverses the bytes again, so the text leads back to the same value.
    EXPECT_EQ(uint256(reversed), h);
}

TEST(EvpSha256Context, IncrementalCopyAndReuse)
{
    const Bytes msg = {'a', 'b', 'c', 'd', 'b', 'c', 'd', 'e'};
    CEvpSha256 ctx;
    // Half of the message goes in before the copy, so the copy has to carry over bytes that do not
    // yet fill a block.
    ctx.Update(msg.data(), 4);
    CEvpSha256 fork(ctx);  // continues independently from the same prefix
    ctx.Update(msg.data() + 4, 4);
    unsigned char out[32], want[32];
    ctx.Finish(out);
    EvpSha256(msg.data(), msg.size(), want);
    EXPECT_EQ(ToHex(out, 32), ToHex(want, 32));

    fork.Finish(out);
    // The copy saw only "abcd". If the two shared their state, the four bytes added to the
    // original would show up here.
    EvpSha256(msg.data(), 4, want);
    EXPECT_EQ(ToHex(out, 32), ToHex(want, 32));

    // Finish starts over, so the same context hashes the next message.
    ctx.Update(msg.data(), 3).Finish(out);
    EXPECT_EQ(ToHex(out, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Reset drops the byte just added, so the result is the digest of the empty message.
    ctx.Update(msg.data(), 1).Reset().Finish(out);
    EXPECT_EQ(ToHex(out, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Each thread has its own digest contexts; concurrent callers must not disturb each other.
TEST(DoubleSha256, ConcurrentCallersGetTheirOwnResults)
{
    std::vector<std::thread> threads;
    // One counter per thread: each thread writes only its own element, so no lock is needed.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; t++) {
        // t is captured by value because the loop changes it while the threads run; failures is
        // captured by reference and outlives them.
        threads.emplace_back([t, &failures] {
            // A different seed for each thread makes them hash different data at the same time, so
            // a shared context would give wrong digests.
            std::mt19937 rng(t);
            for (int i = 0; i < 2000; i++) {
                const Bytes msg = RandomBytes(rng, rng() % 300);
                if (ToHex(DoubleSha256(msg).begin(), 32) != ToHex(EngineDoubleSha256(msg)) ||
                    ToHex(Sha256Ripemd160(msg).begin(), 20) != ToHex(EngineHash160(msg))) {
                    failures[t]++;
                }
            }
        });
    }
    // All threads must have ended before the counters are read and the vectors destroyed.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}
