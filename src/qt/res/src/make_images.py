#!/usr/bin/env python3
"""Draws the GUI's icons, tab pictures, splash and about pictures as SVG into this folder, renders
them to the PNG files the resource bundles serve (rsvg-convert) and assembles the catching-up
spinner from its frames as an MNG (ImageMagick's convert).

Run it again after changing a shape or a colour; the SVG sources and the rendered files are kept
in the repository, so the build itself needs no drawing tools.
"""

import math
import os
import shutil
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
RES = os.path.dirname(HERE)

ORANGE = "#ee783a"
NAVY = "#363d47"
SKY = "#56abd8"
GREEN = "#3a9d4f"
RED = "#c83232"
GREY = "#8a8f96"
WHITE = "#ffffff"
GOLD = "#e8ba3f"


def svg(size, body, height=None):
    height = height or size
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
            'viewBox="0 0 %d %d">%s</svg>\n' % (size, height, size, height, body))


# Icons are drawn on a 64 x 64 canvas.
def coin(fill, mark=WHITE):
    return svg(64, (
        '<circle cx="32" cy="32" r="29" fill="%s" stroke="%s" stroke-width="3"/>'
        '<path d="M24 48V16h11a9 9 0 0 1 0 18h-11" fill="none" stroke="%s" stroke-width="6" '
        'stroke-linejoin="round" stroke-linecap="round"/>' % (fill, NAVY, mark)))


def bars(n):
    body = ""
    for i in range(4):
        h = 12 + i * 12
        fill = GREEN if i < n else "#c9ccd1"
        body += '<rect x="%d" y="%d" width="10" height="%d" rx="2" fill="%s"/>' % (
            6 + i * 14, 58 - h, h, fill)
    return svg(64, body)


def check(color):
    return svg(64, '<circle cx="32" cy="32" r="28" fill="%s"/>'
               '<path d="M18 33l10 10 19-21" fill="none" stroke="%s" stroke-width="7" '
               'stroke-linecap="round" stroke-linejoin="round"/>' % (color, WHITE))


def clock(step):
    # A dial filling in sixths while a transaction gathers confirmations.
    body = '<circle cx="32" cy="32" r="27" fill="%s" stroke="%s" stroke-width="4"/>' % (
        WHITE, GREY)
    if step > 0:
        a = 2 * math.pi * step / 6
        x = 32 + 27 * math.sin(a)
        y = 32 - 27 * math.cos(a)
        large = 1 if step > 3 else 0
        body += ('<path d="M32 32V5A27 27 0 %d 1 %.2f %.2fZ" fill="%s"/>' %
                 (large, x, y, GREEN))
    return svg(64, body)


def arrow(color, direction):
    rotate = {"right": 0, "down": 90, "left": 180, "up": 270}[direction]
    return ('<g transform="rotate(%d 32 32)"><path d="M8 32h38M34 16l16 16-16 16" fill="none" '
            'stroke="%s" stroke-width="8" stroke-linecap="round" stroke-linejoin="round"/></g>'
            % (rotate, color))


def padlock(closed):
    shackle = ('M20 30V20a12 12 0 0 1 24 0v10' if closed else 'M20 30V20a12 12 0 0 1 24 0v-2')
    return svg(64, '<path d="%s" fill="none" stroke="%s" stroke-width="6"/>'
               '<rect x="12" y="30" width="40" height="28" rx="4" fill="%s"/>'
               '<circle cx="32" cy="44" r="4" fill="%s"/>' % (
                   shackle, NAVY, GOLD if closed else GREEN, NAVY))


def eye(mark=None):
    body = ('<path d="M4 32Q32 4 60 32Q32 60 4 32Z" fill="%s" stroke="%s" stroke-width="4"/>'
            '<circle cx="32" cy="32" r="10" fill="%s"/>' % (WHITE, NAVY, SKY))
    if mark:
        body += '<path d="%s" stroke="%s" stroke-width="6" stroke-linecap="round"/>' % (
            "M44 54h16" + ("M52 46v16" if mark == "+" else ""), GREEN if mark == "+" else RED)
    return svg(64, body)


def sheet(x, y, fill=WHITE):
    return ('<rect x="%d" y="%d" width="30" height="38" rx="3" fill="%s" stroke="%s" '
            'stroke-width="4"/>' % (x, y, fill, NAVY))


ICONS = {
    "tavrin": coin(ORANGE),
    "tavrin_testnet": coin(GREEN),
    "toolbar": coin(ORANGE),
    "toolbar_testnet": coin(GREEN),
    "send": svg(64, arrow(ORANGE, "right")),
    "browse": svg(64, '<path d="M6 16h20l6 6h26v32H6Z" fill="%s" stroke="%s" stroke-width="4" '
                  'stroke-linejoin="round"/>' % (GOLD, NAVY)),
    "synced": check(GREEN),
    "staking_on": svg(64, '<path d="M36 4L12 36h18l-4 24 26-34H34Z" fill="%s" stroke="%s" '
                      'stroke-width="3" stroke-linejoin="round"/>' % (GOLD, NAVY)),
    "staking_off": svg(64, '<path d="M36 4L12 36h18l-4 24 26-34H34Z" fill="#d6d8dc" '
                       'stroke="%s" stroke-width="3" stroke-linejoin="round"/>' % GREY),
    "lock_open": padlock(False),
    "lock_closed": padlock(True),
    "tx_input": svg(64, arrow(GREEN, "left")),
    "tx_output": svg(64, arrow(RED, "right")),
    "tx_inout": svg(64, '<g transform="translate(0 -12) scale(1 0.6)">%s</g>'
                    '<g transform="translate(0 32) scale(1 0.6)">%s</g>' % (
                        arrow(GREEN, "left"), arrow(RED, "right"))),
    "tx_mined": svg(64, '<path d="M32 4L58 26 32 60 6 26Z" fill="%s" stroke="%s" '
                    'stroke-width="4" stroke-linejoin="round"/><path d="M6 26h52" '
                    'stroke="%s" stroke-width="3"/>' % (SKY, NAVY, NAVY)),
    "export": svg(64, '<path d="M10 30v26h44V30" fill="none" stroke="%s" stroke-width="6" '
                  'stroke-linejoin="round"/>%s' % (NAVY, arrow(ORANGE, "up"))),
    "remove": svg(64, '<path d="M14 14l36 36M50 14L14 50" stroke="%s" stroke-width="9" '
                  'stroke-linecap="round"/>' % RED),
    "add": svg(64, '<path d="M32 10v44M10 32h44" stroke="%s" stroke-width="9" '
               'stroke-linecap="round"/>' % GREEN),
    "address": svg(64, '<circle cx="32" cy="22" r="12" fill="%s"/><path d="M8 58a24 20 0 0 1 '
                   '48 0Z" fill="%s"/>' % (SKY, SKY)),
    "address-book": svg(64, '<rect x="10" y="4" width="44" height="56" rx="4" fill="%s" '
                        'stroke="%s" stroke-width="4"/><circle cx="34" cy="24" r="7" '
                        'fill="%s"/><path d="M22 44a12 10 0 0 1 24 0Z" fill="%s"/>' % (
                            SKY, NAVY, WHITE, WHITE)),
    "edit": svg(64, '<path d="M12 52l4-14 30-30 10 10-30 30Z" fill="%s" stroke="%s" '
                'stroke-width="4" stroke-linejoin="round"/>' % (GOLD, NAVY)),
    "editcopy": svg(64, sheet(8, 6, "#e6e8eb") + sheet(26, 20)),
    "editpaste": svg(64, '<rect x="10" y="8" width="44" height="52" rx="4" fill="%s" '
                     'stroke="%s" stroke-width="4"/><rect x="22" y="4" width="20" height="10" '
                     'rx="3" fill="%s"/>%s' % (GOLD, NAVY, NAVY, sheet(22, 20))),
    "eye": eye(),
    "eye_plus": eye("+"),
    "eye_minus": eye("-"),
    "transaction_confirmed": check(GREEN),
    "transaction_conflicted": svg(64, '<circle cx="32" cy="32" r="28" fill="%s"/><path '
                                  'd="M32 14v22" stroke="%s" stroke-width="8" '
                                  'stroke-linecap="round"/><circle cx="32" cy="48" r="5" '
                                  'fill="%s"/>' % (RED, WHITE, WHITE)),
}
for _n in range(5):
    ICONS["connect_%d" % _n] = bars(_n)
for _n in range(6):
    ICONS["transaction_%d" % _n] = clock(_n)


# Tab pictures: 180 x 180, shown at 90 x 90; "on" lit in the accent colour, "off" quiet.
TAB_SYMBOLS = {
    "op": '<path d="M50 96L90 60l40 36M62 90v36h56V90" fill="none" stroke="{c}" '
          'stroke-width="10" stroke-linejoin="round" stroke-linecap="round"/>',
    "recv": '<path d="M90 48v56M66 82l24 24 24-24M52 112v18h76v-18" fill="none" stroke="{c}" '
            'stroke-width="10" stroke-linejoin="round" stroke-linecap="round"/>',
    "send": '<path d="M90 108V52M66 74l24-24 24 24M52 112v18h76v-18" fill="none" stroke="{c}" '
            'stroke-width="10" stroke-linejoin="round" stroke-linecap="round"/>',
    "deal": '<path d="M60 60h60M60 84h60M60 108h40" stroke="{c}" stroke-width="10" '
            'stroke-linecap="round"/><circle cx="118" cy="114" r="14" fill="none" '
            'stroke="{c}" stroke-width="8"/>',
    "addr": '<rect x="56" y="46" width="68" height="88" rx="8" fill="none" stroke="{c}" '
            'stroke-width="10"/><circle cx="90" cy="78" r="11" fill="{c}"/><path d="M70 116a20 '
            '16 0 0 1 40 0Z" fill="{c}"/>',
    "super": '<rect x="54" y="50" width="72" height="22" rx="5" fill="none" stroke="{c}" '
             'stroke-width="8"/><rect x="54" y="80" width="72" height="22" rx="5" fill="none" '
             'stroke="{c}" stroke-width="8"/><rect x="54" y="110" width="72" height="22" rx="5" '
             'fill="none" stroke="{c}" stroke-width="8"/>',
}


def tab(name, on):
    ring = ORANGE if on else "none"
    fill = WHITE if on else "#ffffff33"
    mark = ORANGE if on else WHITE
    return svg(180, '<circle cx="90" cy="90" r="76" fill="%s" stroke="%s" stroke-width="8"/>%s'
               % (fill, ring, TAB_SYMBOLS[name].format(c=mark)))


def title_button(kind, hover):
    fill = ORANGE if hover else "none"
    mark = WHITE if hover else "#c9ccd1"
    shape = ('M6 14h8' if kind == "min" else 'M6 6l8 8M14 6l-8 8')
    return svg(20, '<circle cx="10" cy="10" r="9" fill="%s"/><path d="%s" stroke="%s" '
               'stroke-width="2" stroke-linecap="round"/>' % (fill, shape, mark))


SKIN = {}
for _name in TAB_SYMBOLS:
    SKIN["head_%s_on" % _name] = tab(_name, True)
    SKIN["head_%s_off" % _name] = tab(_name, False)
for _kind in ("min", "close"):
    SKIN["icon_%s" % _kind] = title_button(_kind, False)
    SKIN["icon_%s_on" % _kind] = title_button(_kind, True)
SKIN["icon_account"] = svg(20, '<circle cx="10" cy="7" r="4" fill="%s"/><path d="M2 19a8 7 0 '
                           '0 1 16 0Z" fill="%s"/>' % (SKY, SKY))
SKIN["icon_history"] = svg(20, '<circle cx="10" cy="10" r="8" fill="none" stroke="%s" '
                           'stroke-width="2"/><path d="M10 5v5l4 2" fill="none" stroke="%s" '
                           'stroke-width="2" stroke-linecap="round"/>' % (SKY, SKY))
SKIN["icon_send"] = svg(20, '<path d="M2 10l16-7-5 15-3-6Z" fill="%s"/>' % SKY)
SKIN["process"] = svg(200, '<rect x="1" y="1" width="198" height="18" rx="9" fill="#e9e9e8" '
                      'stroke="%s" stroke-width="2"/>' % SKY, 20)
SKIN["timg"] = svg(300, '<rect width="300" height="335" fill="%s"/>%s' % (
    NAVY, ''.join('<circle cx="150" cy="150" r="%d" fill="none" stroke="%s" stroke-width="3" '
                  'opacity="%.2f"/>' % (30 + 24 * i, SKY, 1 - i * 0.15) for i in range(6))) +
    '<text x="150" y="300" font-family="DejaVu Sans" font-size="28" fill="%s" '
    'text-anchor="middle">Pelmora</text>' % ORANGE, 335)


def banner(width, height, subtitle):
    return svg(width, (
        '<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1"><stop offset="0" '
        'stop-color="%s"/><stop offset="1" stop-color="#1f242b"/></linearGradient></defs>'
        '<rect width="%d" height="%d" fill="url(#g)"/>'
        '<g transform="translate(%d %d) scale(2)">'
        '<circle cx="32" cy="32" r="29" fill="%s"/><path d="M24 48V16h11a9 9 0 0 1 0 18h-11" '
        'fill="none" stroke="%s" stroke-width="6" stroke-linejoin="round" '
        'stroke-linecap="round"/></g>'
        '<text x="%d" y="%d" font-family="DejaVu Sans" font-size="34" font-weight="bold" '
        'fill="%s" text-anchor="middle">Pelmora</text>'
        '<text x="%d" y="%d" font-family="DejaVu Sans" font-size="14" fill="%s" '
        'text-anchor="middle">%s</text>' % (
            NAVY, width, height, width // 2 - 64, height // 5, ORANGE, WHITE,
            width // 2, height // 5 + 170, WHITE, width // 2, height // 5 + 196, SKY, subtitle)),
        height)


IMAGES = {
    "splash": banner(480, 320, "Wallet-Core"),
    "about": banner(200, 300, "Proof of stake"),
}


def spinner_frame(i, count):
    a = 360.0 * i / count
    return svg(64, '<g transform="rotate(%.1f 32 32)"><circle cx="32" cy="32" r="24" '
               'fill="none" stroke="#c9ccd1" stroke-width="8"/><path d="M32 8a24 24 0 0 1 24 '
               '24" fill="none" stroke="%s" stroke-width="8" stroke-linecap="round"/></g>'
               % (a, ORANGE))


def render(source, target, width, height):
    subprocess.run(["rsvg-convert", "-w", str(width), "-h", str(height), "-o", target, source],
                   check=True)


def write_set(folder, pictures, target_folder, size_of):
    os.makedirs(os.path.join(HERE, folder), exist_ok=True)
    os.makedirs(target_folder, exist_ok=True)
    for name, text in sorted(pictures.items()):
        source = os.path.join(HERE, folder, name + ".svg")
        with open(source, "w") as f:
            f.write(text)
        width, height = size_of(name, text)
        render(source, os.path.join(target_folder, name + ".png"), width, height)


def natural_size(_name, text):
    head = text.split('viewBox="0 0 ', 1)[1].split('"', 1)[0].split()
    return int(head[0]), int(head[1])


def main():
    write_set("icons", ICONS, os.path.join(RES, "icons"), lambda n, t: (64, 64))
    write_set("skin", SKIN, os.path.join(RES, "skin"), natural_size)
    write_set("images", IMAGES, os.path.join(RES, "images"), natural_size)

    frames = 12
    os.makedirs(os.path.join(HERE, "spinner"), exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        pngs = []
        for i in range(frames):
            source = os.path.join(HERE, "spinner", "frame_%02d.svg" % i)
            with open(source, "w") as f:
                f.write(spinner_frame(i, frames))
            target = os.path.join(work, "frame_%02d.png" % i)
            render(source, target, 32, 32)
            pngs.append(target)
        os.makedirs(os.path.join(RES, "movies"), exist_ok=True)
        convert = shutil.which("convert-im6.q16") or "convert"
        subprocess.run([convert, "-delay", "8", "-loop", "0", "-dispose", "previous"] + pngs +
                       [os.path.join(RES, "movies", "update_spinner.mng")], check=True)


if __name__ == "__main__":
    main()
