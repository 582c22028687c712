#include "GridFile.h"

#include "FileName.h"
#include "FileWrite.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace tessaly {
namespace {

// A whole number within [iLow, iHigh] from a JSON value.
bool WholeNumber(const QJsonValue& value, int iLow, int iHigh, int& out) {
    if (!value.isDouble()) return false;
    const double d = value.toDouble();
    if (d != std::trunc(d) || d < iLow || d > iHigh) return false;
    out = static_cast<int>(d);
    return true;
}

bool PairOf(const QJsonObject& object, const char* pKey, int iLow, int iHigh, int& a, int& b) {
    const QJsonArray pair = object.value(QLatin1String(pKey)).toArray();
    return pair.size() == 2 && WholeNumber(pair[0], iLow, iHigh, a) &&
           WholeNumber(pair[1], iLow, iHigh, b);
}

bool NodeOf(const QJsonValue& value, GridNodeState& node) {
    const QJsonArray a = value.toArray();
    if (a.size() != 3 || !a[0].isDouble() || !a[1].isDouble()) return false;
    node.x = a[0].toDouble();
    node.y = a[1].toDouble();
    if (!std::isfinite(node.x) || !std::isfinite(node.y)) return false;
    if (a[2].isBool()) node.bMoved = a[2].toBool();
    else if (a[2].isDouble() && (a[2].toDouble() == 0 || a[2].toDouble() == 1))
        node.bMoved = a[2].toDouble() == 1;
    else return false;
    return true;
}

} // namespace

bool ReadGridFile(const std::string& sFileName, GridState& grid, std::string& sError) {
    QFile file;
    if (!OpenToRead(file, NameFromBytes(sFileName))) {
        sError = "Can not read " + sFileName;
        return false;
    }
    if (file.size() > kMaxGridFileBytes) {
        sError = sFileName + " is no grid file: " + std::to_string(file.size()) +
                 " bytes, more than a lattice of " + std::to_string(kMaxDim) + " x " +
                 std::to_string(kMaxDim) + " nodes needs";
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (document.isNull()) {
        sError = sFileName + " is no grid file: " + parseError.errorString().toStdString();
        return false;
    }
    if (!document.isObject()) {
        sError = sFileName + " is no grid file: it holds no {\"box\", \"dim\", \"nodes\"} object";
        return false;
    }
    const QJsonObject object = document.object();
    GridState g;
    if (!PairOf(object, "box", 1, kMaxBoxSide, g.iBoxWidth, g.iBoxHeight)) {
        sError = sFileName + ": \"box\" must be [width, height], whole numbers from 1 to " +
                 std::to_string(kMaxBoxSide);
        return false;
    }
    if (!PairOf(object, "dim", kMinDim, kMaxDim, g.iDimX, g.iDimY)) {
        sError = sFileName + ": \"dim\" must be [columns, rows], whole numbers from " +
                 std::to_string(kMinDim) + " to " + std::to_string(kMaxDim);
        return false;
    }
    const QJsonArray nodes = object.value(QLatin1String("nodes")).toArray();
    if (nodes.size() != g.iDimX * g.iDimY) {
        sError = sFileName + ": \"nodes\" must list " + std::to_string(g.iDimX * g.iDimY) +
                 " nodes (columns x rows), not " + std::to_string(nodes.size());
        return false;
    }
    g.nodes.resize(nodes.size());
    for (qsizetype k = 0; k < nodes.size(); ++k)
        if (!NodeOf(nodes[k], g.nodes[k])) {
            sError = sFileName + ": node " + std::to_string(k) +
                     " must be [x, y, moved] with finite x and y and moved true or false";
            return false;
        }
    grid = std::move(g);
    return true;
}

GridState RegularGrid(int iBoxWidth, int iBoxHeight, int iDimX, int iDimY) {
    GridState g{iBoxWidth, iBoxHeight, iDimX, iDimY, {}};
    for (int i = 0; i < iDimX; ++i)
        for (int j = 0; j < iDimY; ++j)
            g.nodes.push_back({static_cast<double>(i) * iBoxWidth / (iDimX - 1),
                               static_cast<double>(j) * iBoxHeight / (iDimY - 1), false});
    return g;
}

bool WriteGridFile(const std::string& sFileName, const GridState& grid, std::string& sError) {
    QJsonArray nodes;
    for (const GridNodeState& n : grid.nodes) nodes.append(QJsonArray{n.x, n.y, n.bMoved});
    const QJsonObject object{{"box", QJsonArray{grid.iBoxWidth, grid.iBoxHeight}},
                             {"dim", QJsonArray{grid.iDimX, grid.iDimY}},
                             {"nodes", nodes}};
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    QString sReason;
    const bool bWritten = WriteFileAtomically(
        NameFromBytes(sFileName),
        [&bytes](QIODevice& file, QString&) { return file.write(bytes) == bytes.size(); },
        &sReason);
    if (bWritten) return true;
    sError = CanNotWrite(sFileName, sReason.toStdString());
    return false;
}

} // namespace tessaly
