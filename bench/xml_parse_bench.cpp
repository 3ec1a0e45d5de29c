// Parsing a document into a tree and freeing it: our parser against libxml2
// (xmlReadMemory) and pugixml (load_buffer), side by side in one run, on three
// documents of 20 MB: an export of records, rows of many short attributes, and
// chains of elements nested 900 deep. Each parser's runs are timed in child
// processes of their own, each after a run of the same parser. Beside each time
// stands the peak memory of each parser while it holds the tree; then our time
// per MB from 1 MB to 100 MB.

#include "bench/compare.h"
#include "xml/reader/parser.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <pugixml.hpp>

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <istream>
#include <malloc.h>
#include <random>
#include <streambuf>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t megabyte = 1024 * 1024;

// Records of an export, with attributes, text runs, entities, empty elements and
// a comment now and then. ASCII only, so no parser has to convert the encoding.
std::string exportDocument(size_t size) {
    const char* words[] = {"Kasse", "Bon", "Artikel", "Preis", "Menge", "Konto", "Lieferung", "Bestand"};
    std::mt19937 rng(5101);
    std::string d = "<?xml version=\"1.0\"?>\n<!-- generated export -->\n<export table=\"ARTIKEL\">\n";
    for (int i = 0; d.size() < size; ++i) {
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
}

// Empty elements of twelve short attributes each, as a grid's cells are exported.
std::string attributeDocument(size_t size) {
    std::mt19937 rng(5102);
    std::string d = "<?xml version=\"1.0\"?>\n<rows>\n";
    while (d.size() < size) {
        d += "<r";
        for (char name = 'a'; name < 'm'; ++name) {
            d += ' ';
            d += name;
            d += "=\"" + std::to_string(rng() % 100) + "\"";
        }
        d += "/>\n";
    }
    return d + "</rows>\n";
}

// Chains of elements 900 levels deep, each ending in a short text.
std::string deepDocument(size_t size) {
    constexpr int depth = 900;
    std::string d = "<?xml version=\"1.0\"?>\n<deep>";
    for (int chain = 0; d.size() < size; ++chain) {
        for (int level = 1; level < depth; ++level)
            d += "<n>";
        d += "chain " + std::to_string(chain);
        for (int level = 1; level < depth; ++level)
            d += "</n>";
        d += '\n';
    }
    return d + "</deep>\n";
}

// Reads the document where it lies, as the peers do.
class ViewBuffer : public std::streambuf {
public:
    explicit ViewBuffer(const std::string& text) {
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

std::unique_ptr<vesk::xml::Document> parseVesk(const std::string& text) {
    ViewBuffer buffer(text);
    std::istream stream(&buffer);
    vesk::xml::Parser parser(stream, "bench.xml");
    return parser.readXmlDocument();
}

// Without XML_PARSE_HUGE libxml2 refuses documents nested deeper than 256 levels.
xmlDocPtr parseLibxml2(const std::string& text) {
    return xmlReadMemory(text.data(), static_cast<int>(text.size()), "bench.xml", nullptr, XML_PARSE_HUGE);
}

void parseVeskAndFree(const std::string& text) {
    auto tree = parseVesk(text);
    if (tree->getNumObjects() == 0) std::abort();
}

void parseLibxml2AndFree(const std::string& text) {
    xmlDocPtr tree = parseLibxml2(text);
    if (!tree) std::abort();
    xmlFreeDoc(tree);
}

void parsePugixmlAndFree(const std::string& text) {
    pugi::xml_document tree;
    if (!tree.load_buffer(text.data(), text.size())) std::abort();
}

long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, std::strlen(field), field) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return 0;
}

// The growth of the resident set at its peak while `parse` builds a tree and
// holds it, in MB. Measured in a child process, whose peak is reset first.
double peakMegabytes(const std::function<void()>& parse) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return 0;
    pid_t child = fork();
    if (child == 0) {
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        long before = statusKilobytes("VmRSS:");
        parse();
        double grown = static_cast<double>(statusKilobytes("VmHWM:") - before) / 1024;
        if (write(pipeEnds[1], &grown, sizeof grown) != sizeof grown) _exit(1);
        _exit(0);
    }
    close(pipeEnds[1]);
    double grown = 0;
    if (read(pipeEnds[0], &grown, sizeof grown) != sizeof grown) grown = 0;
    close(pipeEnds[0]);
    waitpid(child, nullptr, 0);
    return grown;
}

struct Comparison {
    const char* name;
    std::string text;
    double oursMemory = 0;
    double libxml2Memory = 0;
    double pugixmlMemory = 0;
};

// Each child keeps its tree until it has read its peak. Measured before any
// timing, so that no parser finds memory that an earlier run left it.
void measureMemory(Comparison& c) {
    const std::string& text = c.text;
    c.oursMemory = peakMegabytes([&] { parseVesk(text).release(); });
    c.libxml2Memory = peakMegabytes([&] { parseLibxml2(text); });
    c.pugixmlMemory = peakMegabytes([&] { (new pugi::xml_document)->load_buffer(text.data(), text.size()); });
}

// The time of one run of parse in a child process of its own, after one run
// that is not timed: each parser then meets only the memory and the heap that
// its own run left, as a program that reads such documents again and again
// would, and never what another parser's runs left. The child's heap keeps
// what a run frees, as our reader keeps its chunks, so the peers' timed run
// reuses the pages their first run mapped too: mapping fresh pages costs from
// 1 to 80 microseconds a page on the shared machine, from minute to minute.
double warmSeconds(const std::function<void()>& parse) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) std::abort();
    pid_t child = fork();
    if (child == 0) {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, INT_MAX);
        parse();
        double taken = vesk::bench::seconds(parse);
        if (write(pipeEnds[1], &taken, sizeof taken) != sizeof taken) _exit(1);
        _exit(0);
    }
    close(pipeEnds[1]);
    double taken = 0;
    if (read(pipeEnds[0], &taken, sizeof taken) != sizeof taken) std::abort();
    close(pipeEnds[0]);
    waitpid(child, nullptr, 0);
    return taken;
}

// The fastest of three turns; in each turn every parser runs in turn, so all
// three meet the same machine load.
void compareTimes(const Comparison& c) {
    const std::string& text = c.text;
    const double size = static_cast<double>(text.size()) / megabyte;

    double ours = 1e300, libxml2 = 1e300, pugixml = 1e300;
    for (int turn = 0; turn < 3; ++turn) {
        ours = std::min(ours, warmSeconds([&] { parseVeskAndFree(text); }));
        libxml2 = std::min(libxml2, warmSeconds([&] { parseLibxml2AndFree(text); }));
        pugixml = std::min(pugixml, warmSeconds([&] { parsePugixmlAndFree(text); }));
    }

    std::printf("%s (%.1f MB): time ms ours %.0f  libxml2 %.0f  pugixml %.0f; "
                "peak MB ours %.0f  libxml2 %.0f  pugixml %.0f (per MB of input %.1f  %.1f  %.1f)\n",
                c.name, size, ours * 1e3, libxml2 * 1e3, pugixml * 1e3, c.oursMemory, c.libxml2Memory,
                c.pugixmlMemory, c.oursMemory / size, c.libxml2Memory / size, c.pugixmlMemory / size);
    std::printf("ratio xml_parse_libxml2 %.2f\n", ours / libxml2);
    std::printf("ratio xml_parse_pugixml %.2f\n", ours / pugixml);
    std::fflush(stdout);
}

// Our time per MB of the export at sizes from 1 MB to 100 MB; flat means linear.
void scale() {
    std::printf("time per MB of the export, ours:");
    for (size_t size : {1, 3, 10, 30, 100}) {
        std::string text = exportDocument(size * megabyte);
        int rounds = size >= 30 ? 2 : 5;
        double best = 1e300;
        for (int round = 0; round < rounds; ++round)
            best = std::min(best, vesk::bench::seconds([&] { parseVeskAndFree(text); }));
        std::printf("  %zu MB %.1f ms", size, best * 1e3 * megabyte / static_cast<double>(text.size()));
        std::fflush(stdout);
    }
    std::printf("\n");
}

} // namespace

// Without arguments every comparison runs; else the named ones (export, attributes, deep, scale).
int main(int argc, char** argv) {
    auto wanted = [&](const char* name) {
        if (argc < 2) return true;
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], name) == 0) return true;
        return false;
    };
    xmlInitParser();
    std::vector<Comparison> comparisons;
    if (wanted("export")) comparisons.push_back({"export", exportDocument(20 * megabyte)});
    if (wanted("attributes")) comparisons.push_back({"attributes", attributeDocument(20 * megabyte)});
    if (wanted("deep")) comparisons.push_back({"deep", deepDocument(20 * megabyte)});
    for (Comparison& c : comparisons)
        measureMemory(c);
    for (const Comparison& c : comparisons)
        compareTimes(c);
    if (wanted("scale")) scale();
    xmlCleanupParser();
    return 0;
}
