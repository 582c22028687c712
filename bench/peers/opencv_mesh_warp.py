#!/usr/bin/env python3
"""Peer for timing: the usual OpenCV recipe for a piecewise-affine mesh warp. For each of the
two triangles of every cell, warpAffine the triangle's bounding box from the regular lattice to
the moved one and paste it through a triangle mask. Prints the median time of the warp alone,
in milliseconds, for nearest and bilinear sampling."""
import json
import statistics
import sys
import time

import cv2
import numpy as np


def triangles(grid):
    w, h = grid["box"]
    dx, dy = grid["dim"]
    nodes = grid["nodes"]
    moved = lambda i, j: nodes[i * dy + j][:2]
    regular = lambda i, j: (i * w / (dx - 1), j * h / (dy - 1))
    for i in range(1, dx):
        for j in range(1, dy):
            for a in ((i - 1, j - 1), (i, j)):
                corners = (a, (i - 1, j), (i, j - 1))
                yield ([regular(*c) for c in corners], [moved(*c) for c in corners])


def warp(picture, grid, flags):
    out = np.zeros_like(picture)
    h, w = picture.shape[:2]
    for src, dst in triangles(grid):
        src, dst = np.float32(src), np.float32(dst)
        x, y, bw, bh = cv2.boundingRect(dst)
        x0, y0, x1, y1 = max(x, 0), max(y, 0), min(x + bw, w), min(y + bh, h)
        if x0 >= x1 or y0 >= y1:
            continue
        m = cv2.getAffineTransform(src, dst - np.float32([x0, y0]))
        patch = cv2.warpAffine(picture, m, (x1 - x0, y1 - y0), flags=flags,
                               borderMode=cv2.BORDER_REFLECT_101)
        mask = np.zeros((y1 - y0, x1 - x0), dtype=np.uint8)
        cv2.fillConvexPoly(mask, np.int32(np.round(dst - [x0, y0])), 1)
        region = out[y0:y1, x0:x1]
        region[mask == 1] = patch[mask == 1]
    return out


def main(picture_path, grid_path, runs=5):
    picture = cv2.imread(picture_path, cv2.IMREAD_GRAYSCALE)
    grid = json.load(open(grid_path))
    for name, flags in (("nearest", cv2.INTER_NEAREST), ("bilinear", cv2.INTER_LINEAR)):
        times = []
        for _ in range(runs):
            start = time.perf_counter()
            warp(picture, grid, flags)
            times.append((time.perf_counter() - start) * 1000)
        print(f"{name} {statistics.median(times):.1f}")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
