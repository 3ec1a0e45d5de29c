// Parsing a generated 20 MB document into a tree and freeing it: our parser
// against libxml2 (xmlReadMemory) and pugixml (load_buffer), side by side in one run.

#include "xml/reader/parser.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <pugixml.hpp>

#include <cstdio>
#include <istream>
#include <map>
#include <random>
#include <streambuf>
#include <string>

namespace {

constexpr size_t documentSize = 20 * 1024 * 1024;

// Records of an export, with attributes, text runs, entities, empty elements and
// a comment now and then. ASCII only, so no parser has to convert the encoding.
const std::string& document() {
    static const std::string text = [] {
        const char* words[] = {"Kasse", "Bon", "Artikel", "Preis", "Menge", "Konto", "Lieferung", "Bestand"};
        std::mt19937 rng(5101);
        std::string d = "<?xml version=\"1.0\"?>\n<!-- generated export -->\n<export table=\"ARTIKEL\">\n";
        for (int i = 0; d.size() < documentSize; ++i) {
            std::string id = std::to_string(i);
            d += "  <record id=\"" + id + "\" group=\"" + std::to_string(i % 17) + "\" active=\"T\">\n";
            d += "    <name>Artikel " + id + " &amp; Zubehoer</name>\n";
            d += "    <price currency=\"EUR\">" + std::to_string(rng() % 10000) + ".50</price>\n";
            d += "    <text>";
            for (int w = 0, n = 4 + static_cast<int>(rng() % 12); w < n; ++w) {
                d += words[rng() % 8];
                d += ' ';
            }
            d += "&lt;" + id + "&gt;</text>\n";
            d += "    <flags a=\"1\" b=\"0\"/>\n";
            if (i % 100 == 0) d += "    <!-- block " + id + " -->\n";
            d += "  </record>\n";
        }
        return d + "</export>\n";
    }();
    return text;
}

// Reads the document where it lies, as the peers do.
class ViewBuffer : public std::streambuf {
public:
    explicit ViewBuffer(const std::string& text) {
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

void xml_parse_vesk(benchmark::State& state) {
    for (auto _ : state) {
        ViewBuffer buffer(document());
        std::istream stream(&buffer);
        vesk::xml::Parser parser(stream, "bench.xml");
        std::unique_ptr<vesk::xml::Document> tree = parser.readXmlDocument();
        benchmark::DoNotOptimize(tree.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}

void xml_parse_libxml2(benchmark::State& state) {
    for (auto _ : state) {
        xmlDocPtr tree =
            xmlReadMemory(document().data(), static_cast<int>(document().size()), "bench.xml", nullptr, 0);
        benchmark::DoNotOptimize(tree);
        xmlFreeDoc(tree);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}

void xml_parse_pugixml(benchmark::State& state) {
    for (auto _ : state) {
        pugi::xml_document tree;
        pugi::xml_parse_result result = tree.load_buffer(document().data(), document().size());
        benchmark::DoNotOptimize(result.status);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}

// The first parse in a process pays for fresh memory pages, and other work on the
// machine adds noise: each figure is the median of five runs of two seconds.
void configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->MinTime(2)->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(xml_parse_vesk)->Apply(configure);
BENCHMARK(xml_parse_libxml2)->Apply(configure);
BENCHMARK(xml_parse_pugixml)->Apply(configure);

// Keeps each benchmark's median time per iteration for the ratio lines after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred)
                seconds[run.run_name.function_name] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const {
        auto ours = seconds.find("xml_parse_vesk");
        for (const char* peer : {"libxml2", "pugixml"}) {
            auto theirs = seconds.find(std::string("xml_parse_") + peer);
            if (ours != seconds.end() && theirs != seconds.end())
                std::printf("ratio xml_parse_%s %.2f\n", peer, ours->second / theirs->second);
        }
    }

private:
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::printf("document: %zu bytes\n", document().size());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::fflush(stdout);
    reporter.printRatios();
    benchmark::Shutdown();
    xmlCleanupParser();
    return 0;
}
