/*
 * Times turning amounts into text and back through TavrinUnits, with a C library loop beside each
 * direction as its floor. All four cases draw on one list of amounts, built on first use and then
 * kept, so their rates compare over the same numbers. Each case prepares its input before its
 * timed loop and counts one item per amount.
 */
#include "qt/tavrinunits.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

// The amounts every case formats or parses: 10,000 spread over the money range, as a
// transaction list's amount column holds them.
static const std::vector<int64_t>& Amounts()
{
    static const std::vector<int64_t> amounts = [] {
        // The fixed seed repeats the same sequence on every run with the same standard library.
        std::mt19937_64 rng(42);
        std::uniform_int_distribution<int64_t> any(-8400000000000000, 8400000000000000);
        std::vector<int64_t> v(10000);
        // About a quarter keep all eight decimals; the others become multiples of 100000, so at
        // most three decimals are non-zero: 1234567890123 gives 12345, then 1234500000000, then
        // 1234500000, which is 12.34500000.
        for (int64_t& n : v)
            n = (rng() % 4 == 0) ? any(rng) : any(rng) / 100000000 * 100000000 / 1000;
        return v;
    }();
    return amounts;
}

static void TavrinUnitsFormat(benchmark::State& state)
{
    const std::vector<int64_t>& amounts = Amounts();
    for (auto _ : state) {
        for (int64_t n : amounts) {
            QString text = TavrinUnits::format(TavrinUnits::UnitMain, n);
            benchmark::DoNotOptimize(text);
        }
    }
    state.SetItemsProcessed(state.iterations() * amounts.size());
}
BENCHMARK(TavrinUnitsFormat);

// The floor: the C library's formatting of the same whole and fraction parts.
static void SnprintfAmountFloor(benchmark::State& state)
{
    const std::vector<int64_t>& amounts = Amounts();
    char buf[48];
    for (auto _ : state) {
        for (int64_t n : amounts) {
            // Negating as unsigned is defined even for the lowest int64_t. The sign is printed
            // apart, since a whole part of 0 would lose it: -50000000 gives "-0.50000000".
            const uint64_t a = n < 0 ? 0 - uint64_t(n) : uint64_t(n);
            int len =
                snprintf(buf, sizeof(buf), "%s%llu.%08llu", n < 0 ? "-" : "",
                         (unsigned long long)(a / 100000000), (unsigned long long)(a % 100000000));
            benchmark::DoNotOptimize(len);
            benchmark::DoNotOptimize(buf);
        }
    }
    state.SetItemsProcessed(state.iterations() * amounts.size());
}
BENCHMARK(SnprintfAmountFloor);

static std::vector<QString> FormattedAmounts()
{
    std::vector<QString> texts;
    for (int64_t n : Amounts())
        texts.push_back(TavrinUnits::format(TavrinUnits::UnitMain, n));
    return texts;
}

static void TavrinUnitsParse(benchmark::State& state)
{
    // Formatted ahead of the loop, so only parsing is timed.
    const std::vector<QString> texts = FormattedAmounts();
    for (auto _ : state) {
        for (const QString& text : texts) {
            qint64 n = 0;
            bool fOk = TavrinUnits::parse(TavrinUnits::UnitMain, text, &n);
            benchmark::DoNotOptimize(fOk);
            benchmark::DoNotOptimize(n);
        }
    }
    state.SetItemsProcessed(state.iterations() * texts.size());
}
BENCHMARK(TavrinUnitsParse);

// The floor: strtoll of the same numbers as plain digit strings (whole part and fraction joined).
static void StrtollAmountFloor(benchmark::State& state)
{
    std::vector<std::string> digits;
    // No decimal point here: 1.5 units is "150000000".
    for (int64_t n : Amounts())
        digits.push_back(std::to_string(n));
    for (auto _ : state) {
        for (const std::string& text : digits) {
            long long n = strtoll(text.c_str(), nullptr, 10);
            benchmark::DoNotOptimize(n);
        }
    }
    state.SetItemsProcessed(state.iterations() * digits.size());
}
BENCHMARK(StrtollAmountFloor);
