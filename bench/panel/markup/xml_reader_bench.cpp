// The markup reader on a 1 MB document shaped like the panel's own (profiles
// and skin documents: nested elements, several attributes each, short texts,
// a few entities and non-ASCII letters), beside pugixml's load_buffer on the
// same bytes. Goal: the reader within twice pugixml's time.
#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <string>

#include "panel/markup/xml_text_parser.h"

namespace {

// Builds the text in memory from counters alone, so every run parses identical bytes.
std::string GeneratedDocument(size_t targetBytes) {
    std::string out = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Window Name=\"MainWindow\">\n";
    // The size is checked only between pages, so the result runs past targetBytes by up to one
    // page plus the closing tag.
    for (unsigned page = 0; out.size() < targetBytes; ++page) {
        out += "  <Canvas Name=\"Page" + std::to_string(page) + "\" Left=\"10\" Top=\"20\" Width=\"640\">\n";
        for (unsigned control = 0; control < 12; ++control) {
            // Numbers run on across pages, which keeps control names distinct: page 2, control 3
            // gives 27, hence Btn27 and Txt27.
            const std::string id = std::to_string(page * 12 + control);
            out += "    <Button Name=\"Btn" + id + "\" Left=\"" + id + "\" Top=\"4\" Width=\"90\" Height=\"24\"" +
                   " Image.Normal=\"images\\btn_normal.png\" Text=\"ml_Label_" + id + "\" />\n";
            // The entities make a parser decode inside the text, and the UTF-8 letters take two
            // and three bytes each.
            out += "    <Static Name=\"Txt" + id + "\">Caf\xC3\xA9 &amp; volume &lt;" + id +
                   "&gt; \xE2\x80\x94 level</Static>\n";
        }
        out += "    <!-- page " + std::to_string(page) + " -->\n  </Canvas>\n";
    }
    return out + "</Window>\n";
}

const std::string& Document() {
    // Built on the first call and kept, so both benchmarks share one buffer and its generation
    // stays outside their timed loops.
    static const std::string document = GeneratedDocument(1 << 20);
    return document;
}

void BM_ParseUtf8_1MB(benchmark::State& state) {
    const std::string& document = Document();
    // One reader serves all iterations, so its construction is not timed.
    CXmlTextParser reader;
    for (auto _ : state) {
        const bool parsed = reader.ParseUtf8(reinterpret_cast<const BYTE*>(document.data()), document.size());
        if (!parsed) state.SkipWithError("the document did not parse");
        benchmark::DoNotOptimize(reader.Count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
    state.counters["elements"] = reader.Count() - 1;
}
BENCHMARK(BM_ParseUtf8_1MB)->Unit(benchmark::kMicrosecond);

void BM_PugixmlLoadBuffer_1MB(benchmark::State& state) {
    const std::string& document = Document();
    for (auto _ : state) {
        // Made anew on each pass, so building and freeing the tree count in the time.
        pugi::xml_document parsed;
        // load_buffer parses a private copy, which leaves the shared document intact for the next
        // pass.
        const pugi::xml_parse_result result = parsed.load_buffer(document.data(), document.size());
        if (!result) state.SkipWithError("pugixml refused the document");
        benchmark::DoNotOptimize(parsed.first_child());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
}
BENCHMARK(BM_PugixmlLoadBuffer_1MB)->Unit(benchmark::kMicrosecond);

}  // namespace
