#!/usr/bin/env python3
"""Writes control/core/msg_jp.cpp, the Japanese message texts, and
control/core/msg_no.h, the enum of message numbers.

The Japanese texts are kept here in UTF-8 and written into the C++ source
as Shift JIS (code page 932) bytes in hex escapes, so the source itself
stays plain ASCII. The English table (control/core/msg_en.cpp) holds the
English texts and the name of each number ("/* 12 MSG_NAME */ "text","),
from which the enum is made; it is read to check that each Japanese text
keeps the layout of its English counterpart: the same leading and trailing
line feeds, a tab where the English starts with one, and the same width
for the fixed-width titles. Numbers past the English table are named
MSG_UNUSED_n.

Run from the top of the tree:  python3 tools/gen_msg_jp.py
With --check it writes nothing and fails when a generated file is not
what the sources make (the test suite runs it so).
"""
import ast
import os
import re
import sys

COUNT_JP = 160
COUNT_EN = 157
MAX_BYTES = 127          # the copy buffer holds 128 bytes with the NUL

# Titles placed in fixed-width slots: the Japanese text is centred with
# blanks to the width of the English one.
FIXED_WIDTH = set(range(79, 87)) | {88, 89} | set(range(96, 102)) | {104}

# Usage lines that have a Japanese text but no English one.
JP_ONLY = {142, 146, 151}
# Usage lines that have an English text but an empty Japanese one (the
# usage is always shown in English).
EN_ONLY = {139, 143, 150}

JP = {
    0: "\n 不正なアドレスです",
    1: "\n 不正なデータです",
    2: "\n 構文が正しくありません",
    3: "\n チェックサムエラーが発生しました",
    4: "\n マクロの中でマクロを多重定義できません",
    5: "\n マクロの中でマクロを削除できません",
    6: "\n ダイアログコマンドが競合しています",
    7: "\n オーバーラップ領域が足りません",
    8: "\n ベリファイエラーが発生しました",
    9: "\n マクロバッファがいっぱいです",
    10: "\n マクロ定義{ }が完結していません",
    11: "\n マクロのネストが深すぎます (最大15)",
    12: "\n ファイルをオープンできません",
    13: "\n 見つかりません",
    14: "\n これ以上ブレークポイントを設定できません (最大15)",
    15: "\n EXEファイルのヘッダが不正です",
    16: "\n コマンドの構文が正しくありません",
    17: "\n アドレス境界が不正です (奇数アドレスには設定できません)",
    18: "\n 登録済みのシンボル名です",
    19: "\tサブプロセス セグメント   = ",
    20: "\tユーザプロセス セグメント = ",
    21: "\n 関数のネストが深すぎます (最大32)",
    22: "\n 関数名 = ",
    23: "   リターンコード  =  ",
    24: "\n EMSドライバが見つかりません",
    25: "\n 中止: Ctrl+Cキー, 続行: その他のキー",
    26: "\n シンボル名 = ",
    27: " オペランドが不正です",
    28: "\n 検索データが見つかりません",
    29: "\n 比較を開始します",
    30: "\n 比較を終了します",
    31: "\n 比較結果は一致しました",
    32: "\n\n スペースキーを押すと VELDRAN に戻ります \n\n\n",
    33: "\n サブプロセスが終了していません",
    34: "\n コマンドエラーが発生しました",
    35: "\n ファイルが見つかりません",
    36: "\n メモリが足りません",
    37: "\n 環境パラメータが不正です",
    38: "\n ファイル形式が不正です",
    39: "\n ファイルを作成できません",
    40: "\n ディスクがいっぱいです",
    41: "\n\n\n サブプロセスを終了しないと VELDRAN に戻れません",
    42: "\n スワップデータが壊れているため、プロセスデータを復元できません",
    43: "\n デバッグ情報が見つかりません",
    44: "\n デバッグ情報が不正です",
    45: "\n デバッグ情報バッファがいっぱいです。メモリを増設してください",
    46: "\n 関数名が不正です",
    47: "\n 不正な関数です",
    48: "\n 構造体・共用体の変数は使用できません",
    49: "\n 式が不正です ",
    50: "\n ウォッチデータが多重定義されています",
    51: "\n そのようなコマンドはありません",
    52: "\tハードウェアブレークポイントが使用できます",
    53: "\tハードウェアブレークポイントとリアルタイムトレースが使用できます",
    54: "\n このインターフェースボードのモデルではリアルタイムトレースは使用できません",
    55: "   ユーザプロセスが終了しました     ",
    56: "\n トレース実行はできません",
    57: "\n\nQZ デバッガ (MIPS ターゲット / Linux ホスト) バージョン 1.00\n",
    58: "\n トレースメモリは使用できません",
    59: "\n モニタモード = ",
    60: "\n **** プロファイル ****",
    61: "\nサンプリング時間        =",
    62: "\n総サンプリング回数      =",
    63: "\nユーザサンプリング回数  =",
    64: "\nシステムサンプリング回数=",
    65: "\n サンプリングされていません ",
    66: " 記録されていません\n",
    67: "\n ターゲットの電源を確認してください",
    68: "\n リアルタイムカウント = ",
    69: "\n ユーザプロセスの PSP セグメント = ",
    70: "\n ブレークイベントに空きがありません",
    71: " EMS領域に空きがありません",
    72: "\n ヘルプファイルが見つかりません",
    73: "\n 副作用のある演算子は使用できません",
    74: "\n そのような変数はありません",
    75: "",
    76: "\n 数値演算コプロセッサ(NDP)がありません",
    77: "\n ソースファイルの拡張子を入力してください ?",
    78: "\n ローカルシンボルを設定できません",
    79: "レジスタ",
    80: "コマンド",
    81: "コード",
    82: "ウォッチ",
    83: "ローカル",
    84: "メモ",
    85: "バックトレース",
    86: "スタック",
    87: "",
    88: "ステップ実行中",
    89: "実行中",
    90: "参照ファイル名の選択",
    91: "検索文字列を入力してください",
    92: "検索中 [ESCで中止]",
    93: "文字列の検索を中止しました",
    94: "検索データが見つかりません ",
    95: "ステータスの表示/変更",
    96: "実行モード    [0/1/2]",
    97: "割り込み     [ON/OFF]",
    98: "スワップ     [ON/OFF]",
    99: "大文字小文字 [ON/OFF]",
    100: "コード  [Small/Large]",
    101: "データ  [Small/Large]",
    102: "",
    103: "",
    104: " 警告 ***  CPU 停止  *** ",
    105: "",
    106: "",
    107: "\n ウォッチデータを設定できません",
    108: "バス/アドレス/マップ エラー",
    109: "\n ローカル変数は既に存在します",
    110: " ソフトウェアブレークポイント番号 = ",
    111: "警告 [ 1バイトポイント ]",
    112: "\n システムコール(MS-DOS)は使用できません ",
    113: "\tオーバーラップ領域のサイズ = ",
    114: "\n 内部エラー",
    115: "\n N64DD エラー",
    116: "\n dd64.drv が見つかりません",
    117: "\n ipl4rom が見つかりません",
    118: "\n ホストIOを初期化しました",
    119: "",
    120: "",
    121: "",
    122: "",
    123: "\n トレースモードをフリーランモードに変更しました",
    124: "\n トレースメモリの動作中は使用できません",
    125: "\n ターゲットプログラムの実行中は使用できません",
    126: "ROM領域外へのアクセス",
    127: "ROMライトブレーク",
    128: "ウォッチ例外ブレーク",
    129: "",
    130: "ハードウェアエリアブレーク",
    131: "トレースフルブレーク ",
    132: "オーバーラップモードでは使用できません",
    133: "\n モニタ領域",
    134: "入力形式: qznet [オプション] nkqzvr [オプション] [ファイル名]",
    135: "",
    136: "-BEMS,<マクロ>\t\tマクロ領域のサイズ",
    137: "",
    138: "",
    139: "",
    140: "-EUC\t\t\t日本語メッセージ(EUC)",
    141: "-TAB<サイズ>\t\tタブのサイズ",
    142: "-KEY <ファイル名>\tキー入力の再生",
    143: "",
    144: "-XC\t\t\tGreen Hills C",
    145: "-XG\t\t\tzanGCC",
    146: "-M\t\t\tモニタアセンブル",
    147: "",
    148: "",
    149: "",
    150: "",
    151: "-LOG <ファイル名>\tキー入力の記録",
    152: "",
    153: "",
    154: "",
    155: "",
    156: "",
    157: "",
    158: "",
    159: "",
}


def read_english(path, count, prefix):
    """The numbered texts and names of an English table source,
    "/* n NAME */ "text",": two dicts by number."""
    texts, names = {}, {}
    for line in open(path, encoding="ascii"):
        m = re.match(r'\s*/\*\s*(\d+)\s+(\w+)\s*\*/\s*("(?:[^"\\]|\\.)*"),\s*$', line)
        if m:
            n = int(m.group(1))
            texts[n] = ast.literal_eval(m.group(3))
            names[n] = m.group(2)
    if sorted(texts) != list(range(count)):
        sys.exit(f"{path}: expected English texts 0..{count - 1}")
    for n, name in names.items():
        if not re.fullmatch(prefix + r"[A-Z0-9_]+", name):
            sys.exit(f"{path}: {n}: the name {name} does not start with {prefix}")
    if len(set(names.values())) != len(names):
        sys.exit(f"{path}: a name is given twice")
    return texts, names


def enum_header(title, generator, type_name, names):
    """A header with the enum of the numbered names."""
    lines = [
        f"// {title}",
        f"// Generated by {generator} from the names beside the English texts.",
        "#pragma once",
        "",
        f"enum {type_name} : int {{",
    ]
    for n in sorted(names):
        lines.append(f"    {names[n]} = {n},")
    lines.append("};")
    return lines


def lead(s, ch):
    return len(s) - len(s.lstrip(ch))


def trail(s, ch):
    return len(s) - len(s.rstrip(ch))


def centre(raw, width):
    pad = width - len(raw)
    left = pad // 2
    return b" " * left + raw + b" " * (pad - left)


def c_literal(raw):
    """A C++ literal: ASCII as is, every byte of a double-byte character
    as a hex escape (so no lead or trail byte ever shows as ASCII)."""
    out = []
    after_hex = False
    i = 0
    while i < len(raw):
        b = raw[i]
        # Shift JIS lead bytes start a two-byte character.
        if 0x81 <= b <= 0x9F or 0xE0 <= b <= 0xFC:
            out.append("".join(f"\\x{x:02x}" for x in raw[i:i + 2]))
            after_hex = True
            i += 2
            continue
        i += 1
        if b >= 0x80:
            sys.exit(f"unexpected single byte {b:#x}")
        c = chr(b)
        if after_hex and c in "0123456789abcdefABCDEF":
            out.append('" "')       # end the hex escape before a hex digit
        after_hex = False
        if c == "\n":
            out.append("\\n")
        elif c == "\t":
            out.append("\\t")
        elif c in '"\\':
            out.append("\\" + c)
        elif 0x20 <= b < 0x7F:
            out.append(c)
        else:
            sys.exit(f"unexpected control byte {b:#x}")
    return '"' + "".join(out) + '"'


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    en, names = read_english(os.path.join(top, "control/core/msg_en.cpp"), COUNT_EN, "MSG_")
    for n in range(COUNT_EN, COUNT_JP):
        names[n] = f"MSG_UNUSED_{n}"
    if sorted(JP) != list(range(COUNT_JP)):
        sys.exit(f"expected Japanese texts 0..{COUNT_JP - 1}")

    lines = [
        "// Japanese message texts (Shift JIS), by message number.",
        "// Generated by tools/gen_msg_jp.py; edit the texts there.",
        '#include "control/core/messages.h"',
        "",
        "const char* const msg_table_jp[MSG_COUNT_JP] = {",
    ]
    for n in range(COUNT_JP):
        text = JP[n]
        raw = text.encode("cp932")
        e = en.get(n, "")
        if n < COUNT_EN:
            if (e == "") != (text == "") and n not in JP_ONLY | EN_ONLY:
                sys.exit(f"{n}: empty in one language only")
            if e:
                for ch in "\n":
                    if lead(e, ch) != lead(text, ch) or trail(e, ch) != trail(text, ch):
                        sys.exit(f"{n}: line feeds differ from the English text")
                if e.startswith("\t") != text.startswith("\t"):
                    sys.exit(f"{n}: leading tab differs from the English text")
        if n in FIXED_WIDTH:
            width = len(e.encode("ascii"))
            if len(raw) > width:
                sys.exit(f"{n}: title wider than its slot ({len(raw)} > {width})")
            raw = centre(raw, width)
        if len(raw) > MAX_BYTES:
            sys.exit(f"{n}: {len(raw)} bytes, at most {MAX_BYTES}")
        lines.append(f"    /* {n:3d} {names[n]} */ {c_literal(raw)},")
    lines.append("};")
    header = enum_header("Message numbers, the index of msg_table_jp and msg_table_en.",
                         "tools/gen_msg_jp.py", "msg_no", names)
    write_sources(top, {"control/core/msg_jp.cpp": lines, "control/core/msg_no.h": header})


def write_sources(top, files):
    """Writes generated C++ sources (plain ASCII, LF line ends), or with
    --check compares them with the files in the tree and fails when one
    differs."""
    check = "--check" in sys.argv[1:]
    stale = []
    for rel, lines in files.items():
        path = os.path.join(top, rel)
        text = "\n".join(lines) + "\n"
        if check:
            try:
                with open(path, encoding="ascii", newline="") as f:
                    current = f.read()
            except OSError:
                current = None
            if current != text:
                stale.append(rel)
        else:
            with open(path, "w", encoding="ascii", newline="\n") as f:
                f.write(text)
    if stale:
        sys.exit("not generated from the current sources (run " + os.path.basename(sys.argv[0]) +
                 "): " + ", ".join(stale))


if __name__ == "__main__":
    main()
