// The Links table of docs/architecture.md against CMake's own link graph: the
// source tree is configured afresh into a folder of the build tree with the
// default options (tests and benchmarks off: their targets are not layers),
// with --graphviz, and each project target's direct edges in the graph must
// be the table's row for it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A file that can't be opened gives an empty string, not an error: a lost document then shows up
// as ReadTable's "no table" problem, and a lost graph as too few targets.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Both sides of a comparison go through this, so a failed EXPECT_EQ prints the names. The set is
// sorted, so equal sets always give equal text, whatever order the names were found in.
std::string Join(const std::set<std::string>& names) {
    std::string out;
    for (const std::string& n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out.empty() ? "(none)" : out;
}

// Serves both sides of the comparison. ReadTable fills all four fields; ReadGraph fills only
// `links` and `privately`, as the kind is kept in Graph::kind and a build order can't be told from
// a public link there.
struct Row {
    std::string kind;
    std::set<std::string> links;     // PUBLIC or INTERFACE
    std::set<std::string> privately; // PRIVATE
    std::set<std::string> first;     // built first, not linked
};

// The names in backticks in a table cell.
std::set<std::string> NamesIn(const std::string& cell) {
    // Text outside the backticks is ignored, so a cell holding only a dash or a word gives the
    // empty set.
    std::set<std::string> names;
    static const std::regex quoted("`([^`]+)`");
    for (std::sregex_iterator it(cell.begin(), cell.end(), quoted), end; it != end; ++it)
        names.insert((*it)[1].str());
    return names;
}

std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    // Starts behind the leading bar and stores a cell only when it meets the next one: "| `a` |
    // static |" gives " `a` " and " static ", spaces kept. Text after the last bar is dropped, so
    // a row without its closing bar comes out one cell short.
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '|') {
            cells.push_back(cell);
            cell.clear();
        } else {
            cell += line[i];
        }
    }
    return cells;
}

// Compared with a whole line of the document, so it must match to the character. Its column order
// is also the order of the cell indexes in ReadTable; change them together.
const char kHeader[] = "| Target | Kind | Links | Links privately | Built first |";

// The Links table: target -> row. Fails the test (and gives nothing) when the
// table is not there.
std::map<std::string, Row> ReadTable(const std::string& doc, std::string* problem) {
    std::map<std::string, Row> table;
    std::istringstream in(doc);
    std::string line;
    bool inTable = false;
    while (std::getline(in, line)) {
        if (!inTable) {
            inTable = line == kHeader;
            continue;
        }
        // Must come before the row parsing: the separator also starts with a bar, but names no
        // target and would be reported as a bad row.
        if (line.rfind("|---", 0) == 0)
            continue;
        // The first line that isn't a table row ends the table; the rest of the document is not
        // read.
        if (line.empty() || line[0] != '|')
            break;
        const std::vector<std::string> cells = Cells(line);
        // A line holding a lone bar has no cells at all, hence the guard before cells[0].
        const std::set<std::string> target = NamesIn(cells.empty() ? "" : cells[0]);
        if (cells.size() != 5 || target.size() != 1) {
            *problem = "a row of the Links table is not `target` and four cells: " + line;
            return {};
        }
        Row row;
        // Reading through a stream drops the spaces around the cell and takes its first word, so "
        // static " becomes "static", the spelling KindOfShape returns.
        std::istringstream kind(cells[1]);
        kind >> row.kind;
        row.links = NamesIn(cells[2]);
        row.privately = NamesIn(cells[3]);
        row.first = NamesIn(cells[4]);
        // emplace leaves an existing entry alone and reports it in `second`, so a repeated target
        // is a problem instead of silently replacing the earlier row.
        if (!table.emplace(*target.begin(), row).second) {
            *problem = "the Links table has two rows for " + *target.begin();
            return {};
        }
    }
    // Also reached when the heading is there but no row follows it.
    if (table.empty())
        *problem = std::string("docs/architecture.md has no table headed ") + kHeader;
    return table;
}

struct Graph {
    std::map<std::string, std::string> kind; // project targets
    // Holds an entry only for a target with at least one kept edge, so look it up with find.
    std::map<std::string, Row> edges;        // by project target
};

std::string KindOfShape(const std::string& shape) {
    static const std::map<std::string, std::string> kinds = {
        {"egg", "executable"},       {"octagon", "static"},     {"doubleoctagon", "shared"},
        {"tripleoctagon", "module"}, {"pentagon", "interface"}, {"hexagon", "object"},
    };
    const auto it = kinds.find(shape);
    // An unlisted shape gives "", which IsProjectTarget takes as "not a project target".
    return it != kinds.end() ? it->second : "";
}

// A project target: a target of this build (a known kind) whose name is no
// imported target's ("Threads::Threads"); libraries named by file or path
// have no known kind.
bool IsProjectTarget(const std::string& name, const std::string& kind) {
    return !kind.empty() && name.find("::") == std::string::npos;
}

// The targets to leave out: the warning flags every target links privately,
// and the wrappers of $<LINK_LIBRARY:...>, which the graph shows as names.
bool IsLeftOut(const std::string& name) {
    return name == "vgfexp_warnings" || name.empty() || name[0] == '<';
}

Graph ReadGraph(const std::string& dot) {
    Graph g;
    std::map<std::string, std::string> nameOf; // node id -> target
    std::map<std::string, std::string> kindOf; // node id -> kind
    // The label is captured up to a backslash or quote, so "lib_b\n(ns::b)", where \n is two
    // characters in the file, gives the name "lib_b" without its alias. The pattern itself
    // contains )" and so needs the `re` delimiter.
    static const std::regex node(
        R"re(^\s*"(node\d+)"\s*\[\s*label\s*=\s*"([^"\\]*)[^"]*"\s*,\s*shape\s*=\s*(\w+))re");
    static const std::regex edge(R"re(^\s*"(node\d+)"\s*->\s*"(node\d+)"\s*(\[([^\]]*)\])?)re");
    std::istringstream in(dot);
    std::string line;
    std::vector<std::smatch> edgeLines;
    std::vector<std::string> lines;
    // The lines are kept because they are gone through twice: all nodes must be known before an
    // edge's ids can be turned into names.
    while (std::getline(in, line))
        lines.push_back(line);
    for (const std::string& l : lines) {
        std::smatch m;
        if (std::regex_search(l, m, node)) {
            nameOf[m[1].str()] = m[2].str();
            kindOf[m[1].str()] = KindOfShape(m[3].str());
        }
    }
    for (const auto& [id, name] : nameOf)
        if (IsProjectTarget(name, kindOf[id]) && !IsLeftOut(name))
            g.kind[name] = kindOf[id];
    for (const std::string& l : lines) {
        std::smatch m;
        if (!std::regex_search(l, m, edge))
            continue;
        // An id without a node line gives an empty name here, and the test below then drops the
        // edge.
        const std::string from = nameOf[m[1].str()];
        const std::string to = nameOf[m[2].str()];
        // Only the source has to be a project target. The other end may be an imported target or a
        // system library such as "dl", which the table must therefore list too.
        if (g.kind.count(from) == 0 || IsLeftOut(to) || from == to)
            continue;
        // An edge without an attribute list leaves this group unmatched and the style empty, so it
        // counts as solid.
        const std::string style = m[4].str();
        Row& row = g.edges[from];
        if (style.find("dotted") != std::string::npos)
            row.privately.insert(to);
        else
            row.links.insert(to); // solid: a public link or a build order; dashed: interface
    }
    return g;
}

#ifdef VGFEXP_CMAKE_COMMAND
// Keeps a path or a whole -D argument with spaces in it as one word of the command line. Compiled
// only where CMake is run, as nothing else calls it.
std::string Quoted(const std::string& s) {
    return "\"" + s + "\"";
}
#endif

} // namespace

TEST(Layers, LinkGraphMatchesTheMap) {
    std::string problem;
    const std::map<std::string, Row> table =
        ReadTable(ReadFile(fs::path(VGFEXP_SOURCE_DIR) / "docs" / "architecture.md"), &problem);
    // Comes before the skip, so a cross build still checks the form of the table.
    ASSERT_EQ(problem, "");
#ifndef VGFEXP_CMAKE_COMMAND
    GTEST_SKIP() << "a cross build: CMake does not run where the tests run";
#else

    // A fresh configure of the source tree, in a folder of its own.
    const fs::path work = VGFEXP_LAYERS_GRAPH_DIR;
    std::error_code ec;
    // Clears what a failed run left behind, so no old CMake cache can affect this configure.
    fs::remove_all(work, ec);
    fs::create_directories(work);
    {
        // The inner block closes the stream, so the options are on disk before CMake starts. They
        // turn off the extra graphs for single targets; only links.dot is read.
        std::ofstream options(work / "CMakeGraphVizOptions.cmake");
        options << "set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)\n"
                   "set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)\n";
    }
    const fs::path dot = work / "links.dot";
    const fs::path log = work / "configure.log";
    std::string command = Quoted(VGFEXP_CMAKE_COMMAND) + " -S " + Quoted(VGFEXP_SOURCE_DIR) +
                          " -B " + Quoted(work.string()) + " -G " + Quoted(VGFEXP_CMAKE_GENERATOR);
    if (std::string(VGFEXP_CMAKE_MAKE_PROGRAM) != "")
        command += " " + Quoted("-DCMAKE_MAKE_PROGRAM=" VGFEXP_CMAKE_MAKE_PROGRAM);
    // The macros are joined to the text as adjacent literals, so they must be defined as string
    // literals. The options decide which targets exist, and so which rows the table needs.
    command += " " + Quoted("-DCMAKE_CXX_COMPILER=" VGFEXP_CXX_COMPILER) +
               " -DVGFEXP_BUILD_TESTS=OFF -DVGFEXP_BUILD_BENCH=OFF -DVGFEXP_BUILD_FUZZ=OFF"
               " -DVGFEXP_BUILD_TOOLS=ON -DVGFEXP_MODULE_ONLY=OFF -DVGFEXP_STANDIN_GLUE=ON"
               " -DVGFEXP_SANITIZE=OFF --graphviz=" +
               Quoted(dot.string()) + " > " + Quoted(log.string()) + " 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_EQ(status, 0) << command << "\n" << ReadFile(log);
    const Graph graph = ReadGraph(ReadFile(dot));
    // Stops here, showing the graph's text, when the node pattern no longer fits what CMake
    // writes, instead of failing once for each table row.
    ASSERT_GT(graph.kind.size(), 10u) << "the graph names too few targets:\n" << ReadFile(dot);

    for (const auto& [target, kind] : graph.kind) {
        const auto it = table.find(target);
        if (it == table.end()) {
            ADD_FAILURE() << target << " (" << kind << ") is in CMake's graph but has no row "
                          << "in the Links table";
            continue;
        }
        const Row& row = it->second;
        EXPECT_EQ(row.kind, kind) << target;
        const auto found = graph.edges.find(target);
        // A target with no kept edges is compared as an empty row, so its table cells must be
        // empty as well.
        const Row edges = found != graph.edges.end() ? found->second : Row{};
        // The graph puts public links and build orders into one set, so the table's two columns
        // are merged to match: links `a` and built first `b` are compared as "a, b".
        std::set<std::string> solid = row.links;
        for (const std::string& f : row.first) {
            solid.insert(f);
            // An order, not a link: only a program or a module, which no
            // target links, can stand there.
            const auto k = graph.kind.find(f);
            EXPECT_TRUE(k != graph.kind.end() &&
                        (k->second == "executable" || k->second == "module"))
                << target << ": built first " << f << " is not a program or a module";
            // The merged set would hide a name standing in both columns.
            EXPECT_EQ(row.links.count(f), 0u)
                << target << ": " << f << " both linked and built first";
        }
        // The merged set would also hide a program entered as a link instead of as built first.
        // Names that are no project target pass here.
        for (const std::string& l : row.links) {
            const auto k = graph.kind.find(l);
            EXPECT_FALSE(k != graph.kind.end() &&
                         (k->second == "executable" || k->second == "module"))
                << target << ": " << l << " is a program or a module, which no target links: "
                << "it is built first";
        }
        EXPECT_EQ(Join(edges.links), Join(solid))
            << target << ": links and built-first in the graph (left) and in the table (right)";
        EXPECT_EQ(Join(edges.privately), Join(row.privately))
            << target << ": private links in the graph (left) and in the table (right)";
    }
    // The other direction: the loop above starts from the graph and can't see a row whose target
    // is gone.
    for (const auto& [target, row] : table)
        EXPECT_EQ(graph.kind.count(target), 1u)
            << target << " has a row in the Links table but is no target of CMake's graph";
    // After a failure the folder stays, with the log and the graph in it.
    if (!HasFailure())
        fs::remove_all(work, ec);
#endif
}

// The graph's reading, on a piece in the form `cmake --graphviz` writes.
TEST(Layers, LinkGraphReadingTellsTheKindsOfEdge) {
    const std::string dot = R"dot(digraph "vgfexp" {
node [
  fontsize = "12"
];
    "node0" [ label = "app", shape = egg ];
    "node1" [ label = "lib_a", shape = octagon ];
    "node2" [ label = "vgfexp_warnings", shape = pentagon ];
    "node3" [ label = "Ext::Ext", shape = pentagon ];
    "node4" [ label = "dl", shape = septagon ];
    "node5" [ label = "lib_b\n(ns::b)", shape = doubleoctagon ];
    "node6" [ label = "<LINK_LIBRARY:WHOLE_ARCHIVE>", shape = septagon ];
    "node0" -> "node1" [ style = dotted ] // app -> lib_a
    "node0" -> "node2" [ style = dotted ] // app -> vgfexp_warnings
    "node0" -> "node6" [ style = dotted ] // app -> <LINK_LIBRARY:WHOLE_ARCHIVE>
    "node1" -> "node3"  // lib_a -> Ext::Ext
    "node1" -> "node4" [ style = dotted ] // lib_a -> dl
    "node1" -> "node5" [ label = "Interface", style = dashed ] // lib_a -> lib_b
    "node0" -> "node0"  // app -> app
}
)dot";
    const Graph g = ReadGraph(dot);
    // Of the seven nodes only app, lib_a and lib_b remain: the others are the warnings target, an
    // imported name and two of a shape without a kind.
    EXPECT_EQ(g.kind.size(), 3u);
    EXPECT_EQ(g.kind.at("app"), "executable");
    EXPECT_EQ(g.kind.at("lib_a"), "static");
    EXPECT_EQ(g.kind.at("lib_b"), "shared");
    EXPECT_EQ(Join(g.edges.at("app").privately), "lib_a");
    // The edge from app to itself is dropped. app still has an entry for at() because of its
    // private edge to lib_a.
    EXPECT_EQ(Join(g.edges.at("app").links), "(none)");
    // One edge has no attributes and one is dashed; both count as links.
    EXPECT_EQ(Join(g.edges.at("lib_a").links), "Ext::Ext, lib_b");
    EXPECT_EQ(Join(g.edges.at("lib_a").privately), "dl");
}
