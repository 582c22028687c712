#!/usr/bin/env python3
"""Peer for timing: the usual OpenCV recipe for a piecewise-affine mesh warp. For each of the
two triangles of every cell: crop the bounding boxes of the regular and the moved triangle,
warpAffine the one crop onto the other and blend it in through a float triangle mask. Prints
the median time of the warp alone (picture already in memory), in milliseconds, for nearest and
bilinear sampling."""
import json
import statistics
import sys
import time

import cv2
import numpy as np


def triangles(grid, picture_width, picture_height):
    """The two triangles of every cell, regular and moved, in picture pixels (the grid is in
    pixels of the paint box the picture is stretched over)."""
    w, h = grid["box"]
    sx, sy = picture_width / w, picture_height / h
    dx, dy = grid["dim"]
    nodes = grid["nodes"]
    moved = lambda i, j: (nodes[i * dy + j][0] * sx, nodes[i * dy + j][1] * sy)
    regular = lambda i, j: (i * w / (dx - 1) * sx, j * h / (dy - 1) * sy)
    for i in range(1, dx):
        for j in range(1, dy):
            for a in ((i - 1, j - 1), (i, j)):
                corners = (a, (i - 1, j), (i, j - 1))
                yield ([regular(*c) for c in corners], [moved(*c) for c in corners])


def warp_triangle(source, target, src, dst, flags):
    """The well-known recipe: crop both bounding boxes, warpAffine the source crop onto the
    target crop, and blend it in through a float triangle mask."""
    r1 = cv2.boundingRect(src)
    r2 = cv2.boundingRect(dst)
    h, w = target.shape[:2]
    if r2[0] < 0 or r2[1] < 0 or r2[0] + r2[2] > w or r2[1] + r2[3] > h:
        x0, y0 = max(r2[0], 0), max(r2[1], 0)
        r2 = (x0, y0, min(r2[0] + r2[2], w) - x0, min(r2[1] + r2[3], h) - y0)
        if r2[2] <= 0 or r2[3] <= 0:
            return
    src_crop = np.float32([[p[0] - r1[0], p[1] - r1[1]] for p in src])
    dst_crop = np.float32([[p[0] - r2[0], p[1] - r2[1]] for p in dst])
    source_crop = source[r1[1]:r1[1] + r1[3], r1[0]:r1[0] + r1[2]]
    m = cv2.getAffineTransform(src_crop, dst_crop)
    patch = cv2.warpAffine(source_crop, m, (r2[2], r2[3]), None, flags=flags,
                           borderMode=cv2.BORDER_REFLECT_101)
    mask = np.zeros((r2[3], r2[2]), dtype=np.float32)
    cv2.fillConvexPoly(mask, np.int32(dst_crop), 1.0, 16, 0)
    region = target[r2[1]:r2[1] + r2[3], r2[0]:r2[0] + r2[2]]
    target[r2[1]:r2[1] + r2[3], r2[0]:r2[0] + r2[2]] = region * (1.0 - mask) + patch * mask


def warp(picture, grid, flags):
    h, w = picture.shape[:2]
    source = picture.astype(np.float32)
    out = np.zeros_like(source)
    for src, dst in triangles(grid, w, h):
        warp_triangle(source, out, np.float32(src), np.float32(dst), flags)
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
