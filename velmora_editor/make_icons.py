#!/usr/bin/env python3
"""Writes the editor's drawings (Resources/*.svg) and velmora_editor.qrc.

Every pipe drawing is a 64 x 80 picture: a rounded tile in its family's
colour with a white glyph in the upper 56 pixels; the bottom is left free for
the caption the editor prints. Modifier variants carry an inlet notch on the
left, hybrid variants a two-tone tile with both. Run it again after a change.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "Resources")

FAMILY = {
    "midi": ("#2e5e9e", "#1d3d69"),
    "usb": ("#2f8f6b", "#1e5e46"),
    "virt": ("#7a4fa0", "#52346b"),
    "bad": ("#8a8a8a", "#5a5a5a"),
    "filter": ("#d9822b", "#8f5218"),
    "remap": ("#5b5fc7", "#393c85"),
    "dyn": ("#c0504d", "#7f3230"),
    "tempo": ("#23897d", "#155b53"),
    "gen": ("#d49b17", "#8c660d"),
    "note": ("#3a8ccc", "#245b86"),
}

W = 'stroke="#ffffff" stroke-width="3" stroke-linecap="round" stroke-linejoin="round" fill="none"'
WT = 'stroke="#ffffff" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" fill="none"'
F = 'fill="#ffffff"'


def text(x, y, s, size=11):
    return (f'<text x="{x}" y="{y}" font-family="DejaVu Sans, Arial, sans-serif" font-weight="bold" '
            f'font-size="{size}" text-anchor="middle" fill="#ffffff">{s}</text>')


def note(x, y, r=4):
    return (f'<ellipse cx="{x}" cy="{y}" rx="{r}" ry="{r*0.75:.1f}" {F} transform="rotate(-20 {x} {y})"/>'
            f'<path d="M{x+r-0.5} {y} V{y-14}" {WT}/>')


def arrow(x1, y1, x2, y2):
    # Shaft and a head pointing at (x2, y2).
    import math
    a = math.atan2(y2 - y1, x2 - x1)
    h1 = (x2 - 5 * math.cos(a - 0.6), y2 - 5 * math.sin(a - 0.6))
    h2 = (x2 - 5 * math.cos(a + 0.6), y2 - 5 * math.sin(a + 0.6))
    return (f'<path d="M{x1} {y1} L{x2} {y2} M{h1[0]:.1f} {h1[1]:.1f} L{x2} {y2} L{h2[0]:.1f} {h2[1]:.1f}" {W}/>')


def funnel(extra=""):
    return f'<path d="M15 13 H49 L36 29 V43 L28 47 V29 Z" {W}/>' + extra


def wave(y=30, amp=9, kind="sine"):
    if kind == "sine":
        return f'<path d="M13 {y} C19 {y-2*amp} 25 {y-2*amp} 32 {y} S45 {y+2*amp} 51 {y}" {W}/>'
    return ""


def clock(cx=32, cy=29, r=14):
    return (f'<circle cx="{cx}" cy="{cy}" r="{r}" {W}/>'
            f'<path d="M{cx} {cy-9} V{cy} L{cx+7} {cy+4}" {W}/>')


def bars(heights, x0=15, w=6, gap=3, base=44):
    out = []
    for i, h in enumerate(heights):
        x = x0 + i * (w + gap)
        out.append(f'<rect x="{x}" y="{base-h}" width="{w}" height="{h}" rx="1" {F}/>')
    return "".join(out)


GLYPHS = {
    # Ports: the connector of each kind.
    "midi_x": ("midi", '<circle cx="32" cy="29" r="16" {W}/>'.replace("{W}", W) +
               "".join(f'<circle cx="{x}" cy="{y}" r="2.2" {F}/>' for x, y in
                       ((22, 29), (42, 29), (25, 22), (39, 22), (32, 19))) +
               '<rect x="29" y="41" width="6" height="4" fill="#ffffff"/>'),
    "pc_x": ("usb", f'<path d="M32 46 V14 M32 14 l-4 6 M32 14 l4 6 M32 36 L21 27 V22 M32 31 L43 24 V19" {W}/>'
             '<circle cx="21" cy="20" r="3" fill="#ffffff"/><rect x="40" y="15" width="6" height="5" fill="#ffffff"/>'
             '<circle cx="32" cy="46" r="4" fill="#ffffff"/>'),
    "virt_x": ("virt", f'<path d="M12 22 H52 M12 36 H52" {W} stroke-dasharray="5 4"/>'
               f'<circle cx="22" cy="22" r="4" {F}/><circle cx="42" cy="36" r="4" {F}/>'
               f'<path d="M22 22 C22 32 42 26 42 36" {WT}/>'),
    "invalid": ("bad", '<path d="M20 17 L44 41 M44 17 L20 41" stroke="#ffffff" stroke-width="5" stroke-linecap="round" '
                       'fill="none"/>'),
    # Remaps and pitch.
    "note_remap": ("remap", note(18, 38) + arrow(25, 29, 39, 29) + note(44, 38)),
    "ch_remap": ("remap", text(18, 34, "1", 14) + arrow(25, 29, 39, 29) + text(46, 34, "2", 14)),
    "cc_remap": ("remap", text(20, 27, "CC", 11) + arrow(14, 34, 50, 34) + f'<path d="M42 43 H50" {WT}/>'),
    "sc_remap": ("remap", f'<path d="M13 46 H21 V38 H29 V30 H37 V22 H45 V14 H51" {W}/>' + arrow(18, 20, 30, 20)),
    "transpose": ("remap", note(24, 42) + f'<path d="M38 32 V14 M33 19 L38 14 L43 19 M38 46 V38" {W}/>'),
    "harmon": ("remap", note(20, 44) + note(30, 36) + note(40, 28)),
    "mcr_scale": ("remap", f'<path d="M14 44 H50 M14 44 V40 M23 44 V36 M32 44 V40 M41 44 V36 M50 44 V40" {WT}/>'
                  + note(32, 24, 4)),
    # Filters: a funnel, with what it lets through.
    "filter": ("filter", funnel()),
    "ch_filter": ("filter", funnel() + text(45, 50, "CH", 8)),
    "note_r_filter": ("filter", f'<path d="M15 13 H49 L36 29 V43 L28 47 V29 Z" {W}/>' +
                      f'<path d="M10 12 H6 V50 H10 M54 12 H58 V50 H54" {WT}/>'),
    "cc_r_filter": ("filter", f'<path d="M15 13 H49 L36 29 V43 L28 47 V29 Z" {W}/>' + text(17, 50, "CC", 8)),
    "ch_r_filter": ("filter", f'<path d="M15 13 H49 L36 29 V43 L28 47 V29 Z" {W}/>' + text(17, 50, "CH", 8) +
                    f'<path d="M41 44 H53" {WT}/>'),
    # Dynamics: velocity and value shaping.
    "vel_amp": ("dyn", f'<path d="M13 44 L51 14 V44 Z" {W}/>' + f'<path d="M22 40 V28" {WT}/>'),
    "limiter": ("dyn", f'<path d="M12 20 H52 M12 40 H52" {WT} stroke-dasharray="3 3"/>'
                f'<path d="M12 30 L19 20 H26 L32 30 L38 40 H45 L52 30" {W}/>'),
    "rescale": ("dyn", f'<path d="M14 14 V46 M50 22 V38" {W}/>' + f'<path d="M14 14 L50 22 M14 46 L50 38" {WT}/>'),
    "equalizer": ("dyn", bars([12, 24, 18, 30])),
    "random": ("dyn", '<rect x="17" y="14" width="30" height="30" rx="5" ' + W + '/>' +
               "".join(f'<circle cx="{x}" cy="{y}" r="2.8" {F}/>' for x, y in ((24, 21), (32, 29), (40, 37)))),
    "chance": ("dyn", f'<circle cx="32" cy="29" r="16" {W}/>' + text(32, 35, "%", 17)),
    # Tempo and clock.
    "tempo_div": ("tempo", f'<path d="M16 44 L48 14" {W}/><circle cx="20" cy="20" r="4" {F}/>'
                  f'<circle cx="44" cy="38" r="4" {F}/>'),
    "sync_delay": ("tempo", clock(26, 29, 12) + arrow(40, 29, 54, 29)),
    "ms_delay": ("tempo", clock(26, 26, 11) + text(44, 50, "ms", 10) + arrow(40, 26, 54, 26)),
    "clock": ("tempo", clock()),
    # Generators: LFOs, CC tables, (N)RPN.
    "cc_lfo": ("gen", wave()),
    "cc_table": ("gen", "".join(f'<path d="M14 {y} H50" {WT}/>' for y in (16, 26, 36, 46)) +
                 f'<path d="M26 12 V50" {WT}/>'),
    "nrpn": ("gen", text(32, 27, "NRPN", 11) + text(32, 43, "RPN", 9)),
    # Note processes.
    "sustain": ("note", f'<path d="M16 38 H40 L48 28" {W}/><circle cx="20" cy="24" r="5" {W}/>'),
    "transform": ("note", f'<path d="M14 20 H38 M30 12 L38 20 L30 28 M50 38 H26 M34 30 L26 38 L34 46" {W}/>'),
    "dispatcher": ("note", f'<path d="M14 29 H26 M26 29 L48 15 M26 29 H48 M26 29 L48 43" {W}/>'
                   f'<circle cx="26" cy="29" r="3" {F}/>'),
    "repeater": ("note", note(18, 40, 3.5) + note(30, 40, 3.5) + note(42, 40, 3.5)),
    "arp": ("note", note(18, 46, 3.5) + note(30, 38, 3.5) + note(42, 30, 3.5)),
    "delay": ("note", note(18, 42, 4) + f'<g opacity="0.6">{note(32, 42, 3.5)}</g>'
              f'<g opacity="0.35">{note(45, 42, 3)}</g>'),
    "n_length": ("note", f'<path d="M14 22 V38 M50 22 V38 M14 30 H50 M20 25 L14 30 L20 35 M44 25 L50 30 L44 35" {W}/>'),
}

# Variants that share a base glyph: modifier (inlet notch) and hybrid (two-tone).
VARIANTS = {
    "clock_mod": ("clock", "mod"), "clock_hybrid": ("clock", "hybrid"),
    "cc_lfo_mod": ("cc_lfo", "mod"), "cc_lfo_hybrid": ("cc_lfo", "hybrid"),
    "cc_table_mod": ("cc_table", "mod"), "cc_table_hybrid": ("cc_table", "hybrid"),
    "nrpn_mod": ("nrpn", "mod"), "nrpn_hybrid": ("nrpn", "hybrid"),
}


def tile(family, glyph, variant=None):
    fill, edge = FAMILY[family]
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" width="64" height="80" viewBox="0 0 64 80">']
    parts.append(f'<rect x="5" y="3" width="54" height="54" rx="9" fill="{fill}" stroke="{edge}" stroke-width="2"/>')
    if variant == "hybrid":
        parts.append(f'<path d="M59 12 V48 Q59 57 50 57 H14 Z" fill="#ffffff" fill-opacity="0.28"/>')
    if variant in ("mod", "hybrid"):
        parts.append(f'<path d="M5 22 L13 30 L5 38 Z" fill="#ffffff"/>')
    parts.append(glyph)
    parts.append("</svg>\n")
    return "".join(parts)


MARKS = {
    # Bypass: a grey switch lever across the tile.
    "bypassed": '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="80" viewBox="0 0 64 80">'
                '<circle cx="32" cy="30" r="17" fill="#ffffff" fill-opacity="0.55" stroke="#444444" stroke-width="3"/>'
                '<path d="M20 42 L44 18" stroke="#444444" stroke-width="4" stroke-linecap="round"/></svg>\n',
    # Related port: a gold frame, drawn half transparent by the grid.
    "related": '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="80" viewBox="0 0 64 80">'
               '<rect x="3" y="1" width="58" height="58" rx="10" fill="#ffd34d" fill-opacity="0.45" '
               'stroke="#f0a800" stroke-width="3"/></svg>\n',
    # Mapped and used: small badges in the top right corner; used stands
    # 8 pixels further left when both are shown.
    "mapped": '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="80" viewBox="0 0 64 80">'
              '<circle cx="54" cy="8" r="3.6" fill="#ffe14d" stroke="#5a4500" stroke-width="1"/></svg>\n',
    "used": '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="80" viewBox="0 0 64 80">'
            '<rect x="50.4" y="4.4" width="7.2" height="7.2" rx="1.5" fill="#ff7a3d" stroke="#5a2000" '
            'stroke-width="1"/></svg>\n',
    # The arrow after a pipeline that does not end in an Output.
    "arrow": '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="80" viewBox="0 0 64 80">'
             '<path d="M12 30 H46 M36 19 L48 30 L36 41" fill="none" stroke="#8a8a8a" stroke-width="5" '
             'stroke-linecap="round" stroke-linejoin="round"/></svg>\n',
}


def main():
    os.makedirs(OUT, exist_ok=True)
    names = []
    for name, (family, glyph) in GLYPHS.items():
        open(os.path.join(OUT, name + ".svg"), "w").write(tile(family, glyph))
        names.append(name)
    for name, (base, variant) in VARIANTS.items():
        family, glyph = GLYPHS[base]
        open(os.path.join(OUT, name + ".svg"), "w").write(tile(family, glyph, variant))
        names.append(name)
    for name, svg in MARKS.items():
        open(os.path.join(OUT, name + ".svg"), "w").write(svg)
        names.append(name)
    # The qrc lists every drawing of Resources/, the window's own ones too.
    names = sorted(f[:-4] for f in os.listdir(OUT) if f.endswith(".svg"))
    lines = ['<RCC>', '  <qresource prefix="/velmora_editor">']
    for name in names:
        lines.append(f'    <file>Resources/{name}.svg</file>')
    # The grid loads these two marks from the top of the tree.
    lines.append('    <file alias="mapped.svg">Resources/mapped.svg</file>')
    lines.append('    <file alias="used.svg">Resources/used.svg</file>')
    lines += ['  </qresource>', '</RCC>', '']
    open(os.path.join(HERE, "velmora_editor.qrc"), "w").write("\n".join(lines))
    print(len(names), "drawings listed")


if __name__ == "__main__":
    main()
