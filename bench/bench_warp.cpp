// The mesh warp of a 4096 x 2048 picture with a 21 x 21-node grid (20 x 20 cells) whose
// interior nodes are all moved a few pixels, nearest and smoothed, on a paint box of 1024 x 512
// as a window shows it (the warp ends by painting the picture into it). With --write-fixture DIR it
// also writes the picture (picture.png) and the grid (grid.json) for the peer script, and exits.
#include "GridedImage.h"
#include "Warp.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstring>
#include <string>

namespace {

using namespace tessaly;

constexpr int kWidth = 4096, kHeight = 2048, kDim = 21;
constexpr int kBoxWidth = 1024, kBoxHeight = 512; // a quarter of the picture either way

Bitmap Picture() {
    Bitmap b(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* pRow = b.Row(y);
        for (int x = 0; x < kWidth; ++x) {
            const int v =
                static_cast<int>(127.5 + 127.5 * std::sin(x * 0.01) * std::cos(y * 0.013));
            pRow[x] = static_cast<std::uint8_t>(v);
        }
    }
    return b;
}

// Interior node (i, j) moves by a few picture pixels (a quarter as many box pixels),
// differently for each node.
TRealPoint Displacement(int i, int j) {
    return {std::sin(i * 1.7 + j * 0.3), 0.75 * std::cos(i * 0.4 + j * 1.1)};
}

void MoveInteriorNodes(TGridedImage& image) {
    for (int i = 1; i < kDim - 1; ++i)
        for (int j = 1; j < kDim - 1; ++j) {
            const TGridNode& n = image.Node(i, j);
            const TRealPoint d = Displacement(i, j);
            image.PlaceNode(i, j, n.GetX() + d.x, n.GetY() + d.y, true);
        }
}

void BM_Warp(benchmark::State& state) {
    const bool bResample = state.range(0) != 0;
    static const Bitmap picture = Picture();
    ImageSurface box(kBoxWidth, kBoxHeight);
    TGridedImage image(&box);
    image.SetGridSize(kDim, kDim);
    MoveInteriorNodes(image);
    for (auto _ : state) {
        state.PauseTiming();
        *image.GetBitmap() = picture;
        state.ResumeTiming();
        image.Warp(nullptr, bResample);
        benchmark::DoNotOptimize(image.GetBitmap()->Row(0));
    }
    state.SetLabel(bResample ? "smoothed" : "nearest");
}
BENCHMARK(BM_Warp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int WriteFixture(const std::string& sDir) {
    if (!Picture().Image().save(QString::fromStdString(sDir + "/picture.png"), "PNG")) return 1;
    ImageSurface box(kBoxWidth, kBoxHeight);
    TGridedImage image(&box);
    image.SetGridSize(kDim, kDim);
    MoveInteriorNodes(image);
    QJsonArray nodes;
    for (int i = 0; i < kDim; ++i)
        for (int j = 0; j < kDim; ++j)
            nodes.append(QJsonArray{image.Node(i, j).GetX(), image.Node(i, j).GetY(),
                                    image.Node(i, j).IsMoved()});
    const QJsonObject grid{{"box", QJsonArray{kBoxWidth, kBoxHeight}},
                           {"dim", QJsonArray{kDim, kDim}},
                           {"nodes", nodes}};
    QFile file(QString::fromStdString(sDir + "/grid.json"));
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(grid).toJson()) > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write-fixture") == 0) return WriteFixture(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
