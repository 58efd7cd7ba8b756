// propview: draws the prop helper through its own Display from a fixed
// viewport, one panel per display mode, into an SVG file and a PNG file.
//
//   propview [--svg FILE] [--png FILE] [--panel PIXELS]
//
// Without options it writes propview.svg and propview.png in the current
// directory.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "raster/Canvas.h"
#include "raster/Png.h"
#include "standin/noderef.h"
#include "vgfexp/Resource.h"
#include "vgfexp/ResourceData.h"
#include "vgfexp/VNProp.h"

namespace {

const char* const kUsage =
    "usage: propview [--svg FILE] [--png FILE] [--panel PIXELS]\n"
    "Draws the prop helper in each display mode, one panel each, as SVG and PNG.\n"
    "  --svg FILE      the SVG picture to write\n"
    "  --png FILE      the PNG picture to write\n"
    "  --panel PIXELS  the size of one panel, 100 to 2000 (default 280); lines, markers\n"
    "                  and labels grow with it\n"
    "Without --svg or --png it writes propview.svg and propview.png here.\n";

// These three are set once by main, before the first Render, and read by both writers. A changed
// panel size needs the other two derived again: 840 pixels give a scale of 3 and a caption strip
// of 72.
int kPanel = 280;  // panel size in pixels (--panel)
int kCaption = 24; // caption strip below each panel, grows with the panel
int kScale = 1;    // line width, marker and text scale: 1 per 280 pixels of panel
constexpr int kColumns = 3;
const Point3 kBackground(0.24f, 0.24f, 0.26f);
const Point3 kGrid(0.31f, 0.31f, 0.33f); // darker than the frozen grey drawn over it
const Point3 kFrozenGrey(0.55f, 0.55f, 0.55f);

// The scene node that holds the helper.
class ViewNode : public INode {
public:
    ViewNode() : ref_(this) {}
    // Sets the reference and the evaluated state together, so that GetObjectRef and EvalWorldState
    // answer with the same object.
    void SetObject(Object* obj) {
        ref_.SetObject(obj);
        state_ = ObjectState(obj);
    }
    int NumberOfChildren() override { return 0; }
    INode* GetChildNode(int) override { return nullptr; }
    INode* GetParentNode() override { return nullptr; }
    const char* GetName() override { return "VNProp01"; }
    int Selected() override { return selected ? 1 : 0; }
    Control* GetTMController() override { return nullptr; }
    const ObjectState& EvalWorldState(TimeValue, BOOL) override { return state_; }
    Object* GetObjectRef() override { return ref_.GetObject(); }
    Matrix3 GetNodeTM(TimeValue, Interval*) override { return tm; }
    Matrix3 GetObjectTM(TimeValue, Interval*) override { return tm; }
    int IsRootNode() override { return 0; }
    int IsFrozen() override { return frozen ? 1 : 0; }
    int Dependent() override { return 0; }
    ULONG GetHandle() override { return 1; }

    Matrix3 tm;
    bool selected = false;
    bool frozen = false;

private:
    standin::NodeObjectRef ref_;
    ObjectState state_;
};

// One cell of the picture. Render calls setup on the new helper and its node, then fills drawn;
// both writers read drawn, so they must run after Render.
struct Panel {
    Panel(std::string c, float w, std::function<void(IParamBlock2*, ViewNode&)> s)
        : caption(std::move(c)), viewWidth(w), setup(std::move(s)) {}
    std::string caption;
    float viewWidth; // world units across the panel
    std::function<void(IParamBlock2*, ViewNode&)> setup;
    std::vector<GraphicsWindow::Primitive> drawn;
};

// Switches off every id from vnprop_centermarker to vnprop_drawontop, then switches on those
// listed. This relies on the display switches having consecutive ids. vnprop_size has to stay
// outside that range, because the screen size panels set it before they call this.
void Only(IParamBlock2* pb, std::initializer_list<int> on) {
    for (int id = vnprop_centermarker; id <= vnprop_drawontop; ++id)
        pb->SetValue(static_cast<ParamID>(id), 0, 0);
    for (int id : on)
        pb->SetValue(static_cast<ParamID>(id), 0, 1);
}

// A three-quarter view from above: world z up on the screen, x to the lower
// right and y to the upper right.
Matrix3 ViewMatrix() {
    // The left factor applies first: a turn of 0.7 radians (about 40 degrees) about world z, then
    // a tilt of 1 radian (about 57 degrees) about x. Swapping the factors would tilt the z axis
    // sideways on the screen.
    return RotateZMatrix(0.7f) * RotateXMatrix(-1.0f);
}

// Draws a ground grid and the helper into the panel's viewport.
void Render(Panel& panel) {
    ViewExp vpt;
    GraphicsWindow* gw = vpt.getGW();
    // The viewport is a kPanel square, so the recorded screen points are pixels within one panel
    // and the writers need only add the panel's origin.
    gw->SetView(ViewMatrix(), panel.viewWidth, kPanel, kPanel);

    // With the identity transform the grid's points are world coordinates.
    gw->setTransform(Matrix3(1));
    gw->setColor(LINE_COLOR, kGrid);
    // Nine lines each way, 5 units apart from -20 to 20, on the plane z = 0. They are recorded
    // before the helper, so the writers draw them beneath it.
    for (int i = -4; i <= 4; ++i) {
        const auto f = static_cast<float>(i * 5);
        Point3 a[2] = {Point3(f, -20.0f, 0.0f), Point3(f, 20.0f, 0.0f)};
        Point3 b[2] = {Point3(-20.0f, f, 0.0f), Point3(20.0f, f, 0.0f)};
        gw->polyline(2, a, nullptr, 0, nullptr);
        gw->polyline(2, b, nullptr, 0, nullptr);
    }

    auto* prop = static_cast<VNProp*>(GetVNPropDesc()->Create(FALSE));
    ViewNode node;
    node.SetObject(prop);
    // Has to follow Create, which supplies the parameter block, and precede the frozen test and
    // Display, which depend on what the setup changes.
    panel.setup(prop->paramBlock, node);
    // What the host sets for frozen nodes before they draw.
    if (node.frozen) {
        gw->setColor(LINE_COLOR, kFrozenGrey);
        gw->setColor(TEXT_COLOR, kFrozenGrey);
    }
    prop->Display(0, &node, &vpt, 0);
    // Kept in the panel because the viewport ends with this function, while the files are written
    // later.
    panel.drawn = gw->Drawn();
}

// The order here is the order on the sheet, row by row: nine panels fill three rows of three.
// Captions go into the SVG text unescaped, so they must not contain & or <.
std::vector<Panel> MakePanels() {
    return {
        {"DEFAULTS: CROSS", 60.0f, [](IParamBlock2*, ViewNode&) {}},
        {"BOX", 60.0f, [](IParamBlock2* pb, ViewNode&) { Only(pb, {vnprop_box}); }},
        {"CENTRE MARKER", 60.0f,
         [](IParamBlock2* pb, ViewNode&) { Only(pb, {vnprop_centermarker}); }},
        {"AXIS TRIPOD", 60.0f, [](IParamBlock2* pb, ViewNode&) { Only(pb, {vnprop_axistripod}); }},
        {"ALL TOGETHER", 60.0f,
         [](IParamBlock2* pb, ViewNode&) {
             Only(pb, {vnprop_axistripod, vnprop_centermarker, vnprop_cross, vnprop_box});
         }},
        {"SCREEN SIZE, WIDTH 60", 60.0f,
         [](IParamBlock2* pb, ViewNode&) {
             // This panel and the next differ in view width alone, 60 against 150 world units, so
             // side by side they show how the constant screen size option behaves when the view
             // widens.
             pb->SetValue(static_cast<ParamID>(vnprop_size), 0, 60.0f);
             Only(pb, {vnprop_constantscreensize, vnprop_axistripod, vnprop_cross, vnprop_box});
         }},
        {"SCREEN SIZE, WIDTH 150", 150.0f,
         [](IParamBlock2* pb, ViewNode&) {
             pb->SetValue(static_cast<ParamID>(vnprop_size), 0, 60.0f);
             Only(pb, {vnprop_constantscreensize, vnprop_axistripod, vnprop_cross, vnprop_box});
         }},
        {"SELECTED", 60.0f,
         [](IParamBlock2* pb, ViewNode& n) {
             Only(pb, {vnprop_axistripod, vnprop_centermarker, vnprop_cross, vnprop_box});
             n.selected = true;
         }},
        {"FROZEN (HOST COLOUR)", 60.0f,
         [](IParamBlock2* pb, ViewNode& n) {
             Only(pb, {vnprop_axistripod, vnprop_centermarker, vnprop_cross, vnprop_box});
             // Render reads this flag after the setup and then sets the grey line and text
             // colours.
             n.frozen = true;
         }},
    };
}

// Gives "#rrggbb", rounding each component to the nearest of 256 levels: 0.24 becomes 61.2, so 3d,
// and kBackground becomes #3d3d42. Components must lie in 0 to 1, since the buffer has room for
// exactly two digits each and the terminator.
std::string Hex(const Point3& c) {
    char buf[8];
    auto ch = [](float v) { return static_cast<int>(v * 255.0f + 0.5f); };
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", ch(c.x), ch(c.y), ch(c.z));
    return buf;
}

// Whether a line gets a light outline: a dark colour (the helper's default
// blue) has too little contrast with the dark panel on its own. The grid and
// light colours (selected white, frozen grey) stand out as they are.
bool NeedsHalo(const Point3& c) {
    // The weights are those of Rec. 709 luminance. Pure blue comes to 0.07 and gets a halo; the
    // frozen grey at 0.55 and white at 1.0 do not.
    const float luminance = 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z;
    return luminance < 0.25f && !(c == kGrid);
}

const Point3 kHalo(0.86f, 0.86f, 0.9f);

// Half the size of the centre marker's X, in pixels.
double MarkerHalf() {
    return 6.0 * kScale;
}

// Panels run left to right, then down. At the default size panel 4 sits in column 1 of row 1, at x
// 280 and y 304, as each row is a panel plus its caption strip.
void PanelOrigin(size_t i, int& ox, int& oy) {
    ox = static_cast<int>(i % kColumns) * kPanel;
    oy = static_cast<int>(i / kColumns) * (kPanel + kCaption);
}

bool WriteSvg(const std::string& path, const std::vector<Panel>& panels) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr)
        return false;
    // Rounds up, so that a part-filled last row still gets its height: 9 panels make 3 rows, 10
    // would make 4. The default sheet is 840 by 912 pixels.
    const int rows = static_cast<int>((panels.size() + kColumns - 1) / kColumns);
    const int w = kColumns * kPanel, h = rows * (kPanel + kCaption);
    std::fprintf(f,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                 "viewBox=\"0 0 %d %d\">\n<rect width=\"%d\" height=\"%d\" fill=\"#101010\"/>\n",
                 w, h, w, h, w, h);
    for (size_t i = 0; i < panels.size(); ++i) {
        int ox = 0, oy = 0;
        PanelOrigin(i, ox, oy);
        // The group moves the origin to the panel's corner, so the recorded screen points can be
        // written unchanged.
        std::fprintf(f, "<g transform=\"translate(%d %d)\">\n", ox, oy);
        std::fprintf(f,
                     "<rect x=\"1\" y=\"1\" width=\"%d\" height=\"%d\" fill=\"%s\" "
                     "stroke=\"#000\"/>\n",
                     kPanel - 2, kPanel - 2, Hex(kBackground).c_str());
        // Every line twice: a halo in the contrasting shade, then its colour.
        const double width = 1.2 * kScale, marker = MarkerHalf();
        // The pass is the outer loop so that all halos of a panel lie under all its colours; drawn
        // line by line, a later halo would cut through earlier lines where they cross.
        for (int pass = 0; pass < 2; ++pass)
            for (const auto& p : panels[i].drawn) {
                if (pass == 0 && !NeedsHalo(p.color))
                    continue;
                const std::string colour = Hex(pass == 0 ? kHalo : p.color);
                // At scale 1 the line is 1.2 wide and its halo 3.2, which leaves one pixel showing
                // on each side.
                const double stroke = pass == 0 ? width + 2.0 * kScale : width;
                switch (p.kind) {
                case GraphicsWindow::Primitive::Polyline: {
                    // A polygon joins its last point to the first by itself, so closed shapes need
                    // no repeated point.
                    std::fprintf(f,
                                 "<%s fill=\"none\" stroke=\"%s\" stroke-width=\"%.1f\" "
                                 "stroke-linejoin=\"round\" points=\"",
                                 p.closed ? "polygon" : "polyline", colour.c_str(), stroke);
                    for (const Point3& s : p.screen)
                        std::fprintf(f, "%.2f,%.2f ", static_cast<double>(s.x),
                                     static_cast<double>(s.y));
                    std::fprintf(f, "\"/>\n");
                    break;
                }
                case GraphicsWindow::Primitive::Marker: {
                    // A marker has its centre in screen[0]; the path draws the two diagonals of an
                    // X around it.
                    const double x = p.screen[0].x, y = p.screen[0].y, m = marker;
                    std::fprintf(f,
                                 "<path stroke=\"%s\" stroke-width=\"%.1f\" d=\"M%.2f %.2fL%.2f "
                                 "%.2fM%.2f %.2fL%.2f %.2f\"/>\n",
                                 colour.c_str(), stroke, x - m, y - m, x + m, y + m, x - m, y + m,
                                 x + m, y - m);
                    break;
                }
                case GraphicsWindow::Primitive::Text:
                    // The label starts 2 pixels right of its point with its baseline 2 above. The
                    // first pass widens the letters with a stroke in the halo colour; the second
                    // has stroke width 0, so the plain letters lie on top.
                    std::fprintf(f,
                                 "<text x=\"%.2f\" y=\"%.2f\" fill=\"%s\" "
                                 "font-family=\"sans-serif\" font-size=\"%d\" stroke=\"%s\" "
                                 "stroke-width=\"%.1f\">%s</text>\n",
                                 static_cast<double>(p.screen[0].x) + 2.0,
                                 static_cast<double>(p.screen[0].y) - 2.0, colour.c_str(),
                                 13 * kScale, colour.c_str(), pass == 0 ? 2.0 * kScale : 0.0,
                                 p.text.c_str());
                    break;
                }
            }
        std::fprintf(f,
                     "<text x=\"%d\" y=\"%d\" fill=\"#e0e0e0\" font-family=\"sans-serif\" "
                     "font-size=\"%d\" text-anchor=\"middle\">%s</text>\n</g>\n",
                     kPanel / 2, kPanel + 16 * kScale, 13 * kScale, panels[i].caption.c_str());
    }
    std::fprintf(f, "</svg>\n");
    // Closing flushes what is still buffered, so a write that fails only then, as on a full disk,
    // is reported too.
    return std::fclose(f) == 0;
}

// Rounds to nearest, as Hex does, so both files get the same colours. The value must lie in 0 to
// 1, because converting a float outside the target type's range is undefined.
std::uint8_t Byte(float v) {
    return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}

vgfraster::Rgb Colour(const Point3& c) {
    return {Byte(c.x), Byte(c.y), Byte(c.z)};
}

// Draws the panels on the project's raster (antialiased lines, its 5x7 font)
// and writes them as PNG; false with `error` set when the file cannot be
// written.
bool WritePng(const std::string& path, const std::vector<Panel>& panels, std::string& error) {
    const int rows = static_cast<int>((panels.size() + kColumns - 1) / kColumns);
    // The size and the ground colour (16 is hexadecimal 10) match those WriteSvg uses.
    vgfraster::Canvas img(kColumns * kPanel, rows * (kPanel + kCaption), {16, 16, 16});
    const vgfraster::Rect all = img.Bounds();
    for (size_t i = 0; i < panels.size(); ++i) {
        int ox = 0, oy = 0;
        PanelOrigin(i, ox, oy);
        img.FillRect({ox + 1, oy + 1, ox + kPanel - 1, oy + kPanel - 1}, Colour(kBackground));
        // The raster has no counterpart to the SVG group's translation, so the panel's origin is
        // added to each point.
        const auto fx = static_cast<float>(ox), fy = static_cast<float>(oy);
        const auto width = static_cast<float>(kScale);
        const auto marker = static_cast<float>(MarkerHalf());
        // Halos first, under every line, then the lines in their colours.
        for (int pass = 0; pass < 2; ++pass)
            for (const auto& p : panels[i].drawn) {
                if (pass == 0 && !NeedsHalo(p.color))
                    continue;
                const vgfraster::Rgb c = Colour(pass == 0 ? kHalo : p.color);
                const float w = pass == 0 ? width + 2.0f : width;
                switch (p.kind) {
                case GraphicsWindow::Primitive::Polyline:
                    // Testing k + 1 rather than size() - 1 keeps an empty list from wrapping round
                    // the unsigned size.
                    for (size_t k = 0; k + 1 < p.screen.size(); ++k)
                        img.SmoothLine(fx + p.screen[k].x, fy + p.screen[k].y,
                                       fx + p.screen[k + 1].x, fy + p.screen[k + 1].y, w, c);
                    // With two points the closing line would retrace the only segment and blend
                    // its soft edges a second time.
                    if (p.closed && p.screen.size() > 2)
                        img.SmoothLine(fx + p.screen.back().x, fy + p.screen.back().y,
                                       fx + p.screen.front().x, fy + p.screen.front().y, w, c);
                    break;
                case GraphicsWindow::Primitive::Marker: {
                    const float x = fx + p.screen[0].x, y = fy + p.screen[0].y;
                    img.SmoothLine(x - marker, y - marker, x + marker, y + marker, w, c);
                    img.SmoothLine(x - marker, y + marker, x + marker, y - marker, w, c);
                    break;
                }
                case GraphicsWindow::Primitive::Text: {
                    const int x = static_cast<int>(fx + p.screen[0].x) + 3 * kScale;
                    // Letters of the 5x7 font at 2 * kScale are 14 * kScale tall, so starting 16 *
                    // kScale up leaves a gap of 2 * kScale above the point.
                    const int y = static_cast<int>(fy + p.screen[0].y) - 16 * kScale;
                    if (pass == 0) {
                        // Nine copies, shifted by -kScale, 0 and kScale in each direction, form
                        // the outline. The loops step by kScale, so it must be at least 1 or they
                        // would never end; main sees to that.
                        for (int oy2 = -kScale; oy2 <= kScale; oy2 += kScale)
                            for (int ox2 = -kScale; ox2 <= kScale; ox2 += kScale)
                                img.Text(all, x + ox2, y + oy2, p.text, 2 * kScale, c);
                    } else {
                        img.Text(all, x, y, p.text, 2 * kScale, c);
                    }
                    break;
                }
                }
            }
        const std::string& cap = panels[i].caption;
        // Centres the caption by hand, from the width its text takes at this scale.
        img.Text(all, ox + (kPanel - vgfraster::Canvas::TextWidth(cap, kScale)) / 2,
                 oy + kPanel + 8 * kScale, cap, kScale, {224, 224, 224});
    }
    return vgfraster::WritePng(img, path, error);
}

} // namespace

int main(int argc, char** argv) {
    std::string svg, png;
    for (int i = 1; i < argc; ++i) {
        // An option given last, without its value, fails this test and those like it, and ends in
        // the unknown option branch.
        if (std::strcmp(argv[i], "--svg") == 0 && i + 1 < argc) {
            svg = argv[++i];
        } else if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc) {
            png = argv[++i];
        } else if (std::strcmp(argv[i], "--panel") == 0 && i + 1 < argc) {
            // atoi gives 0 for text that is not a number, which the range check then refuses.
            kPanel = std::atoi(argv[++i]);
            if (kPanel < 100 || kPanel > 2000) {
                std::fprintf(stderr, "propview: --panel takes 100 to 2000 pixels\n");
                return 2;
            }
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("%s", kUsage);
            return 0;
        } else {
            // Status 2 stands for a wrong command line, 1 for a picture that could not be written.
            std::fprintf(stderr, "propview: unknown option '%s'\n%s", argv[i], kUsage);
            return 2;
        }
    }
    // Whole steps only: 280 to 559 pixels give 1, 560 gives 2 and 2000 gives 7. Panels below 280
    // would give 0, hence the lower bound. This must come before rendering and writing, which use
    // both values.
    kScale = std::max(1, kPanel / 280);
    kCaption = 24 * kScale;
    // The default names apply only when neither option was given; naming one file writes that one
    // alone.
    if (svg.empty() && png.empty()) {
        svg = "propview.svg";
        png = "propview.png";
    }
    // The module's strings and dialogs, as its entry point attaches them.
    static char instanceTag;
    // The address of the static tag serves as the module handle: it is not null and stays valid
    // for the whole run. Both calls come before Render creates the first helper.
    SetModuleInstance(reinterpret_cast<HINSTANCE>(&instanceTag));
    AttachStringResources(reinterpret_cast<HINSTANCE>(&instanceTag));

    // Each panel is rendered once and both writers read the same recorded primitives, so the two
    // pictures show the same drawing.
    std::vector<Panel> panels = MakePanels();
    for (Panel& p : panels)
        Render(p);
    // The SVG goes first, and if it fails the program ends before trying the PNG.
    if (!svg.empty() && !WriteSvg(svg, panels)) {
        std::fprintf(stderr, "propview: cannot write %s\n", svg.c_str());
        return 1;
    }
    if (!svg.empty())
        std::printf("propview: wrote %s (%zu panels of %d pixels)\n", svg.c_str(), panels.size(),
                    kPanel);
    std::string error;
    if (!png.empty() && !WritePng(png, panels, error)) {
        std::fprintf(stderr, "propview: %s\n", error.c_str());
        return 1;
    }
    if (!png.empty())
        std::printf("propview: wrote %s (%zu panels of %d pixels)\n", png.c_str(), panels.size(),
                    kPanel);
    return 0;
}
