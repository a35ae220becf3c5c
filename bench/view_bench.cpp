// The 3D view on the largest grid (1024 x 1024 cells, 2,097,152 triangles) under whatever OpenGL the
// display offers (xvfb-run gives Mesa's software renderer): frame time per render mode against a bare
// glDrawElements of the same triangles, a radius-2000 modifier held still and moved by one cell (from
// the mouse event to the finished frame, split into preview, upload and draw), and a pick.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" view_bench [--cells N] [--shots DIR] [--modes 01234]
//       [--frames-only] [--drag-only] [--project FILE.mrn]
//   view_bench --make-project FILE.mrn   (writes the bench's grid as a project)
//   view_bench --memory FILE.mrn         (a fresh process: memory after opening, and after 100 local edits)
#include "common/Image.h"
#include "document/Document.h"
#include "document/DocumentFixture.h"
#include "view/TerrainView.h"

#include <QApplication>
#include <QImage>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace moraine;

namespace {

using Clock = std::chrono::steady_clock;
using moraine::Document;
using moraine::TerrainView;

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// CPU time of this thread: the interface thread's own work, whatever else the machine runs (the software
// renderer draws on threads of its own).
double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The view with a synchronous frame: paint and wait for the renderer to finish.
class BenchView : public TerrainView {
public:
    using TerrainView::TerrainView;
    double Frame() {
        const auto t0 = Clock::now();
        preparePaint();
        makeCurrent();
        paintGL();
        glFinish();
        const auto t1 = Clock::now();
        doneCurrent();
        return Ms(t0, t1);
    }
    // The same triangles (or the same quad lines) with no shader: what any drawing of the grid costs
    // at least.
    double Bare(int what) {
        makeCurrent();
        const auto t0 = Clock::now();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (what == kBareLines)
            renderer().DrawBareLines();
        else
            renderer().DrawBare(what == kBareColours);
        glFinish();
        const auto t1 = Clock::now();
        doneCurrent();
        return Ms(t0, t1);
    }
    static constexpr int kBareOneColour = 0, kBareColours = 1, kBareLines = 2;
    // What the interface thread does for a frame before the draw: the document's preparation (preview
    // and colours) and the renderer's upload of what changed, in CPU time; the paint then only draws.
    double PrepareAndUpload(Document& document, double& prepareCpu) {
        const double c0 = ThreadCpuMs();
        preparePaint();
        const double c1 = ThreadCpuMs();
        makeCurrent();
        renderer().Sync(document);
        const double c2 = ThreadCpuMs();
        doneCurrent();
        prepareCpu = c1 - c0;
        return c2 - c0;
    }
};

void WriteTexture(const std::filesystem::path& path, int seed) {
    moraine::Image image;
    image.Create(256, 256, 24);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const int v = (x * (3 + seed) + y * (5 + 2 * seed) + ((x ^ y) & 31)) & 63;
            image.SetColorForPixel(x, y,
                                   moraine::PackColour(seed == 0 ? 150 + v : 60 + v,
                                                       seed == 1 ? 140 + v : 70 + v,
                                                       seed == 2 ? 150 + v : 50 + v));
        }
    std::string error;
    moraine::SaveImage(path, image, moraine::ImageFormat::Tga, error);
}

// The frame time and its ratio to the bare drawing, measured in alternation so that a change in the
// machine's load falls on both (the median of the pairs' ratios).
struct Ratio {
    double ms = 0, bareMs = 0, ratio = 0;
};
template <class F, class G> Ratio Compare(int pairs, F&& frame, G&& bare) {
    std::vector<double> t, b, r;
    frame();
    for (int i = 0; i < pairs; ++i) {
        b.push_back(bare());
        t.push_back(frame());
        r.push_back(t.back() / b.back());
    }
    std::sort(t.begin(), t.end());
    std::sort(b.begin(), b.end());
    std::sort(r.begin(), r.end());
    return {t[t.size() / 2], b[b.size() / 2], r[r.size() / 2]};
}

// A line of /proc/self/status in megabytes (VmRSS: resident now, VmHWM: the highest resident so far).
double StatusMb(const char* key) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    double kb = 0;
    const size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (!std::strncmp(line, key, n) && line[n] == ':') kb = std::atof(line + n + 1);
    std::fclose(f);
    return kb / 1024.0;
}

int HillTool(const Document& document) {
    int hill = moraine::ToolFirstModifier;
    for (int i = 0; i < document.modifiers().GetDefinitionCount(); ++i) {
        std::string name;
        document.modifiers().GetDefinitionName(i, name);
        if (name == "hill") hill = moraine::ToolFirstModifier + i;
    }
    return hill;
}

template <class F> double Median(int runs, F&& f) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i)
        t.push_back(f());
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int cells = 1024;
    std::string shots, project;
    std::string modes = "01234"; // the render modes to time, by number
    bool framesOnly = false;     // no modifier and no pick
    bool dragOnly = false;       // only the modifier's move (no render modes, no pick)
    std::string makeProject;     // write the bench's grid as a project and stop
    std::string memory;          // open this project as the editor does and follow memory over edits
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--project") && i + 1 < argc) project = argv[++i];
        if (!std::strcmp(argv[i], "--cells") && i + 1 < argc) cells = std::atoi(argv[++i]);
        if (!std::strcmp(argv[i], "--shots") && i + 1 < argc) shots = argv[++i];
        if (!std::strcmp(argv[i], "--modes") && i + 1 < argc) modes = argv[++i];
        if (!std::strcmp(argv[i], "--frames-only")) framesOnly = true;
        if (!std::strcmp(argv[i], "--drag-only")) dragOnly = true;
        if (!std::strcmp(argv[i], "--make-project") && i + 1 < argc) makeProject = argv[++i];
        if (!std::strcmp(argv[i], "--memory") && i + 1 < argc) memory = argv[++i];
    }
    const auto root = std::filesystem::temp_directory_path() / "moraine_view_bench";
    std::filesystem::create_directories(root / "work" / "textures" / "bench");
    for (int i = 0; i < 3; ++i)
        WriteTexture(root / "work" / "textures" / "bench" / ("t" + std::to_string(i) + ".tga"), i);

    CSettings settings;
    settings.SetExeFolder(root);
    settings.GameBasePath = (root / "work").string();
    settings.BackgroundColor3D = moraine::PackColour(128, 128, 128);
    settings.OverlayFrameColor3D = moraine::PackColour(255, 255, 255);
    settings.Fov = 90;
    Document document(settings, MORAINE_DATA_DIR);
    moraine::EditorState editor;
    document.LoadModifierLibrary();
    document.New();
    if (!memory.empty()) {
        // A fresh process opens the project, the view draws it, then a hundred local edits (a radius-2000
        // hill applied at places across the grid, each frame drawn): memory after against memory after
        // opening.
        if (!document.Open(memory)) {
            std::fprintf(stderr, "cannot open %s\n", memory.c_str());
            return 1;
        }
        BenchView view(document, editor);
        view.resize(1024, 768);
        view.show();
        QApplication::processEvents();
        view.resetCameraFit();
        view.Frame();
        const double opened = StatusMb("VmRSS"), openedPeak = StatusMb("VmHWM");
        editor.activeTab = moraine::kTabModifier;
        document.SelectTool(HillTool(document));
        document.SetToolRadius(2000);
        document.SetToolHeight(300);
        const CTerrainGrid& g = document.grid();
        const int edits = 100;
        for (int i = 0; i < edits; ++i) {
            const float x = (float(i % 10) - 4.5f) * 0.09f * g.widthX();
            const float y = (float(i / 10) - 4.5f) * 0.09f * g.widthY();
            document.SetToolPosition(x, y);
            view.Frame();
            document.ApplyTool();
            view.Frame();
        }
        const double after = StatusMb("VmRSS"), afterPeak = StatusMb("VmHWM");
        std::printf("memory, %d x %d project opened and drawn: %.1f MB resident (peak %.1f); after %d local "
                    "edits: %.1f MB (peak %.1f), ratio %.2f (peak %.2f); undo keeps %.1f MB in %d steps\n",
                    g.cellsX(), g.cellsY(), opened, openedPeak, edits, after, afterPeak, after / opened,
                    afterPeak / openedPeak, double(document.history().MemoryBytes()) / 1048576.0,
                    document.history().UndoCount());
        return 0;
    }
    if (!document.ApplyDivisions(cells, cells, false, moraine::kAlignCenter, moraine::kAlignMiddle) ||
        !document.ApplyWidths(32.0f * float(cells), 32.0f * float(cells), false, moraine::kAlignCenter,
                              moraine::kAlignMiddle)) {
        std::fprintf(stderr, "cannot make the grid\n");
        return 1;
    }
    if (!project.empty()) {
        // Pictures of a project in every render mode, from the camera an Open leaves.
        settings.GameBasePath = std::filesystem::path(project).parent_path() / "work";
        document.New();
        if (!document.Open(project)) return 1;
        BenchView view(document, editor);
        view.resize(1024, 768);
        view.show();
        QApplication::processEvents();
        view.resetCameraFit();
        const char* names[] = {"Wires", "Flat", "Texture", "Alphamap", "Compiled"};
        for (int mode = 0; mode < 5; ++mode) {
            view.setRenderMode(mode);
            view.grabFramebuffer().save(QString::fromStdString(shots + "/project-" + names[mode] + ".png"));
        }
        return 0;
    }
    CTerrainGrid& grid = moraine::DocumentFixture::grid(document);
    for (int r = 0; r < grid.vertsY(); ++r)
        for (int c = 0; c < grid.vertsX(); ++c) {
            const float h = 400.0f + 300.0f * std::sin(0.021f * float(c)) * std::cos(0.017f * float(r));
            grid.SetHeight(c, r, h);
            grid.SetAlphaIndex(c, r, h < 250 ? 0 : h < 550 ? 1 : 2);
        }
    for (int k = 0; k < grid.cellCount(); k += 97)
        grid.GetFace(k).diagonal ^= 1;
    document.AddTextureFolder("bench");
    for (int i = 0; i < 3; ++i) {
        document.AddPaletteColour(moraine::PackColour(60 + 60 * i, 200 - 50 * i, 90));
        document.SelectPaletteEntry(i);
        for (const auto& t : document.textures().Textures())
            if (t->GetPath().find("t" + std::to_string(i) + ".tga") != std::string::npos)
                document.SetSelectedTexture(t.get());
        document.AssignTextureToSelected();
    }
    moraine::DocumentFixture::tool(document).previewDirty = true;
    document.Notify(moraine::kChangeAll & ~moraine::kChangeCameraNew);
    if (!makeProject.empty()) {
        moraine::DocumentFixture::history(document).Clear();
        if (!document.Save(makeProject)) {
            std::fprintf(stderr, "cannot write %s\n", makeProject.c_str());
            return 1;
        }
        return 0;
    }

    BenchView view(document, editor);
    view.resize(1024, 768);
    view.show();
    QApplication::processEvents();
    view.resetCameraFit();
    std::printf("grid %d x %d cells, %d triangles, window 1024 x 768\n", cells, cells, grid.triangleCount());
    const double first = view.Frame();
    std::printf("first frame (build and upload everything): %.1f ms\n", first);

    const char* names[] = {"Wires", "Flat", "Texture", "Alphamap", "Compiled"};
    view.makeCurrent();
    std::printf("renderer %s, OpenGL %s, LP_NUM_THREADS=%s\n",
                reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                reinterpret_cast<const char*>(glGetString(GL_VERSION)),
                std::getenv("LP_NUM_THREADS") ? std::getenv("LP_NUM_THREADS") : "(unset)");
    view.doneCurrent();
    const int pairs = 5;
    const std::function<double()> bareTris = [&] { return view.Bare(BenchView::kBareColours); };
    const std::function<double()> bareLines = [&] { return view.Bare(BenchView::kBareLines); };
    std::printf("bare glDrawElements: %.1f ms triangles in one colour, %.1f ms with colours per vertex, "
                "%.1f ms the quad lines\n",
                Median(3, [&] { return view.Bare(BenchView::kBareOneColour); }), Median(3, bareTris),
                Median(3, bareLines));
    // The terrain alone in each mode against the bare triangles (Wires against the bare lines), then
    // the frame overlays on top.
    view.setFrameMode(TerrainView::NoFrame);
    for (int mode = 0; mode < 5 && !dragOnly; ++mode) {
        if (modes.find(static_cast<char>('0' + mode)) == std::string::npos) continue;
        view.setRenderMode(mode);
        const Ratio r = Compare(
            pairs, [&] { return view.Frame(); }, mode == 0 ? bareLines : bareTris);
        std::printf("%-9s frame %7.1f ms, bare %s %7.1f ms, ratio %.2f\n", names[mode], r.ms,
                    mode == 0 ? "lines" : "triangles", r.bareMs, r.ratio);
        if (!shots.empty())
            view.grabFramebuffer().save(QString::fromStdString(shots + "/" + names[mode] + ".png"));
    }
    const struct {
        int mode, frame;
        const char* name;
    } overlays[] = {{TerrainView::Flat, TerrainView::QuadFrame, "Flat + quad frame"},
                    {TerrainView::Texture, TerrainView::TrisFrame, "Texture + triangle frame"}};
    for (const auto& o : overlays) {
        if (dragOnly) break;
        view.setRenderMode(o.mode);
        view.setFrameMode(o.frame);
        const Ratio r = Compare(
            pairs, [&] { return view.Frame(); }, bareTris);
        std::printf("%-24s frame %7.1f ms, ratio to the bare triangles %.2f\n", o.name, r.ms, r.ratio);
        if (!shots.empty())
            view.grabFramebuffer().save(QString::fromStdString(shots + "/" + o.name + ".png"));
    }
    if (framesOnly) {
        std::filesystem::remove_all(root);
        return 0;
    }
    // The editor's start-up display for the modifier move below.
    view.setRenderMode(TerrainView::Flat);
    view.setFrameMode(TerrainView::QuadFrame);

    // A scripted modifier of radius 2000 in the middle of the grid.
    editor.activeTab = moraine::kTabModifier;
    document.SelectTool(HillTool(document));
    document.SetToolPosition(0, 0);
    moraine::DocumentFixture::modifiers(document).SetRadius(2000);
    document.SetToolHeight(300);
    view.Frame();
    const double still = Median(3, [&] { return view.Frame(); });
    std::printf("modifier r=2000 held still: %.1f ms per frame\n", still);
    double total = 0, prepare = 0, upload = 0;
    int rows = 0;
    size_t bytes = 0;
    const int moves = 40;
    std::vector<double> cpu, cpuPrepare, cpuUpload;
    moraine::PointerEvent e;
    e.kind = moraine::PointerEvent::Press;
    e.button = moraine::PointerEvent::Left;
    e.left = e.ctrl = true;
    view.input().Handle(e);
    for (int i = 0; i < moves; ++i) {
        // 4 pixels with the tool's drag factor 8 is one 32-unit cell, back and forth.
        e.kind = moraine::PointerEvent::Move;
        e.button = moraine::PointerEvent::NoButton;
        e.x += (i / 4) % 2 == 0 ? 4 : -4;
        const auto t0 = Clock::now();
        const double c0 = ThreadCpuMs();
        view.input().Handle(e);
        double prepareCpu = 0;
        const double work = view.PrepareAndUpload(document, prepareCpu);
        cpu.push_back(ThreadCpuMs() - c0); // the event, the preview, the colours and the upload
        cpuPrepare.push_back(prepareCpu);
        cpuUpload.push_back(work - prepareCpu);
        rows += view.renderer().LastUpload().rowsUploaded;
        bytes += view.renderer().LastUpload().bytesUploaded;
        view.Frame();
        total += Ms(t0, Clock::now());
        prepare += view.lastFrame().prepareMs;
        upload += view.lastFrame().uploadMs;
    }
    std::sort(cpu.begin(), cpu.end());
    std::sort(cpuPrepare.begin(), cpuPrepare.end());
    std::sort(cpuUpload.begin(), cpuUpload.end());
    std::printf("modifier r=2000 moved one cell: %.1f ms wall from the event to the finished frame; "
                "%d of %d rows, %.2f MB uploaded\n",
                total / moves, rows / moves, grid.vertsY(), double(bytes) / moves / 1048576.0);
    std::printf("modifier r=2000 moved one cell, CPU of the interface thread (median of %d): event + preview "
                "+ colours + upload %.2f ms (preview and colours %.2f, upload %.2f)\n",
                moves, cpu[cpu.size() / 2], cpuPrepare[cpuPrepare.size() / 2],
                cpuUpload[cpuUpload.size() / 2]);

    if (dragOnly) return 0;
    // A pick: the depth read, then the cell lookup from the point.
    document.ClearTool();
    view.Frame();
    CVector3 point;
    const double depth = Median(21, [&] {
        const auto t0 = Clock::now();
        view.DepthPick(512, 384, point);
        return Ms(t0, Clock::now());
    });
    const bool hit = view.DepthPick(512, 384, point);
    const double lookup = Median(21, [&] {
        CPickResult pick;
        const auto t0 = Clock::now();
        for (int i = 0; i < 1000; ++i)
            grid.PickVertex(point.x, point.y, pick);
        return Ms(t0, Clock::now()) / 1000.0;
    });
    std::printf("pick: depth read %.3f ms, vertex pick from the point %.4f ms (%s)\n", depth, lookup,
                hit ? "on the terrain" : "missed");
    std::filesystem::remove_all(root);
    return 0;
}
