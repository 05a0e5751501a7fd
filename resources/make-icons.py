#!/usr/bin/env python3
"""Draws resources/icons/palnote.svg, the memo pad of palnote.png as a scalable
icon, and renders it with rsvg-convert (Debian: librsvg2-bin) at the hicolor
sizes into resources/icons/NxN/palnote.png (run once, output committed)."""
import os
import subprocess
import sys

SIZES = (16, 24, 32, 48, 64, 128, 256)
HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "icons")

# The 16-colour pad of palnote.png on the same 32-unit grid.
rings = "".join(f'<rect x="{x}" y="4" width="1" height="1" fill="#ffffff"/>' for x in range(7, 23, 3))
lines = "".join(f'<rect x="7" y="{y}" width="{16 if y != 22 else 11}" height="1" fill="#0000ff"/>'
                for y in (10, 14, 18, 22))
SVG = f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 32 32">
  <title>PALNOTE</title>
  <rect x="7" y="4" width="22" height="27" fill="#808080"/>
  <rect x="4" y="2" width="22" height="27" fill="#000000"/>
  <rect x="5" y="3" width="20" height="25" fill="#ffff00"/>
  <rect x="5" y="3" width="20" height="4" fill="#ff0000"/>
  {rings}
  {lines}
  <path d="M17.2 28 L18 26 L24 20 L25 21 L19 27 Z" fill="#00ff00" stroke="#008000" stroke-width="0.4"/>
  <path d="M17.2 28 L18 26 L19 27 Z" fill="#000000"/>
</svg>
"""


def main():
    os.makedirs(HERE, exist_ok=True)
    svg = os.path.join(HERE, "palnote.svg")
    with open(svg, "w", encoding="utf-8") as f:
        f.write(SVG)
    for size in SIZES:
        folder = os.path.join(HERE, f"{size}x{size}")
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), "-o",
                        os.path.join(folder, "palnote.png"), svg], check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
