// Translate on a pack of a few thousand entries: a hit, a miss, and a text with conversions.
#include "settings/LanguagePack.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// The pack is loaded into state that Translate reads without being handed it, so a Pack must stay
// alive while Translate is timed.
class Pack {
public:
    explicit Pack(int entries)
    {
        QByteArray text = "Language Pack\n";
        for (int i = 0; i < entries; ++i)
            text += "[English text number " + QByteArray::number(i) + " with %s]\nTraduction " + QByteArray::number(i) + " %s\n";
        const QString path = m_dir.filePath(QStringLiteral("langpack_bench.txt"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
        // Closing flushes the buffered text, so that the reader finds the whole file.
        file.close();
        ReadLangPackFile(path);
    }
    ~Pack() { FreeLangPack(); }

private:
    QTemporaryDir m_dir;
};

void BM_TranslateHit(benchmark::State& state)
{
    Pack pack(int(state.range(0)));
    // Number 17 exists in both pack sizes, 100 and 5000.
    const QString text = QStringLiteral("English text number 17 with %s");
    for (auto _ : state)
        benchmark::DoNotOptimize(Translate(text));
}
BENCHMARK(BM_TranslateHit)->Arg(100)->Arg(5000);

void BM_TranslateMiss(benchmark::State& state)
{
    Pack pack(int(state.range(0)));
    const QString text = QStringLiteral("Softphone is not initialized. Check your settings.");
    for (auto _ : state)
        benchmark::DoNotOptimize(Translate(text));
}
BENCHMARK(BM_TranslateMiss)->Arg(100)->Arg(5000);

void BM_ReadPack(benchmark::State& state)
{
    // Each pass also times building and writing the text, freeing the pack and removing its
    // folder, since the object lives for one iteration.
    for (auto _ : state)
        Pack pack(int(state.range(0)));
}
BENCHMARK(BM_ReadPack)->Arg(5000);

} // namespace
