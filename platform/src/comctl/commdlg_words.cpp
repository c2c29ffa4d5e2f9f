/*
 * Holds the fixed texts of the file, font and colour dialogs in four languages and looks them up
 * by word and language. Both DialogText overloads go through Find, which picks one row of
 * kLanguages, and then use the numeric value of the DialogWord as the index into that row. The
 * table is constant, so lookups share no changing state and need no setup. The enumeration, the
 * rows and kWords must agree in order and number, so a new word means an edit in the header and in
 * each row.
 */
#include "commdlg_words.h"

#include <array>
#include <cstddef>

#include "win/locale.h"

namespace qvplat::comctl::commdlg {
namespace {

// AddCustomColor has to stay the last enumerator: its value 43 plus one gives the 44 texts of a
// row.
constexpr size_t kWords = static_cast<size_t>(DialogWord::AddCustomColor) + 1;

struct Language {
  WORD primary;
  std::array<const char16_t*, kWords> words;  // in the order of DialogWord
};

// Find falls back to row 0, so English must stay first. A row with fewer than 44 texts still
// compiles, and its missing tail would be null pointers.
constexpr Language kLanguages[] = {
    {LANG_ENGLISH,
     {u"Open", u"Save As", u"Look &in:", u"Save &in:", u"File &name:", u"Files of &type:", u"Save as &type:",
      u"&Open", u"&Save", u"Open as &read-only", u"&Help", u"Name", u"Size", u"Type", u"File folder", u"File",
      u"%1 File", u"The file name is not valid.", u"The path does not exist.\nCheck the path, and then try again.",
      u"File not found.\nCheck the file name and try again.", u"This file does not exist.\nDo you want to create it?",
      u"%1 already exists.\nDo you want to replace it?", u"Confirm %1",
      u"Font", u"&Font:", u"Font st&yle:", u"&Size:", u"Effects", u"Stri&keout", u"&Underline", u"Sample",
      u"Regular", u"Italic", u"Bold", u"Bold Italic",
      u"There is no font with that name.\nChoose a font from the list of fonts.",
      u"Color", u"&Basic colors:", u"&Custom colors:", u"Color", u"&Red:", u"&Green:", u"Bl&ue:",
      u"&Add to Custom Colors"}},
    {LANG_GERMAN,
     {u"Öffnen", u"Speichern unter", u"Suchen &in:", u"Speichern &in:", u"Datei&name:", u"Datei&typ:",
      u"Datei&typ:", u"Ö&ffnen", u"&Speichern", u"Sch&reibgeschützt öffnen", u"&Hilfe", u"Name", u"Größe", u"Typ",
      u"Dateiordner", u"Datei", u"%1-Datei", u"Der Dateiname ist ungültig.",
      u"Der Pfad ist nicht vorhanden.\nÜberprüfen Sie den Pfad, und wiederholen Sie den Vorgang.",
      u"Datei nicht gefunden.\nÜberprüfen Sie den Dateinamen, und wiederholen Sie den Vorgang.",
      u"Diese Datei ist nicht vorhanden.\nMöchten Sie die Datei erstellen?",
      u"%1 ist bereits vorhanden.\nMöchten Sie sie ersetzen?", u"%1 bestätigen",
      u"Schriftart", u"&Schriftart:", u"Schrift&schnitt:", u"Schrift&grad:", u"Effekte", u"&Durchgestrichen",
      u"&Unterstrichen", u"Beispiel", u"Standard", u"Kursiv", u"Fett", u"Fett Kursiv",
      u"Es ist keine Schriftart mit diesem Namen vorhanden.\nWählen Sie eine Schriftart aus der Liste der "
      u"Schriftarten.",
      u"Farbe", u"&Grundfarben:", u"&Benutzerdefinierte Farben:", u"Farbe", u"&Rot:", u"&Grün:", u"&Blau:",
      u"Farben &hinzufügen"}},
    {LANG_JAPANESE,
     {u"開く", u"名前を付けて保存", u"ファイルの場所(&I):", u"保存する場所(&I):", u"ファイル名(&N):",
      u"ファイルの種類(&T):", u"ファイルの種類(&T):", u"開く(&O)", u"保存(&S)", u"読み取り専用ファイルとして開く(&R)",
      u"ヘルプ(&H)", u"名前", u"サイズ", u"種類", u"ファイル フォルダー", u"ファイル", u"%1 ファイル",
      u"ファイル名が無効です。", u"パスが存在しません。\nパスを確認してから、やり直してください。",
      u"ファイルが見つかりません。\nファイル名を確認してから、やり直してください。",
      u"このファイルは存在しません。\nファイルを作成しますか?", u"%1 は既に存在します。\n上書きしますか?",
      u"%1の確認",
      u"フォント", u"フォント名(&F):", u"スタイル(&Y):", u"サイズ(&S):", u"文字飾り", u"取り消し線(&K)",
      u"下線(&U)", u"サンプル", u"標準", u"斜体", u"太字", u"太字 斜体",
      u"その名前のフォントはありません。\nフォントの一覧からフォントを選んでください。",
      u"色の設定", u"基本色(&B):", u"作成した色(&C):", u"色", u"赤(&R):", u"緑(&G):", u"青(&U):",
      u"色の追加(&A)"}},
    {LANG_CHINESE,
     {u"打开", u"另存为", u"查找范围(&I):", u"保存在(&I):", u"文件名(&N):", u"文件类型(&T):", u"保存类型(&T):",
      u"打开(&O)", u"保存(&S)", u"以只读方式打开(&R)", u"帮助(&H)", u"名称", u"大小", u"类型", u"文件夹", u"文件",
      u"%1 文件", u"文件名无效。", u"路径不存在。\n请检查路径，然后重试。", u"找不到文件。\n请检查文件名，然后重试。",
      u"此文件不存在。\n要创建该文件吗?", u"%1 已存在。\n要替换它吗?", u"确认%1",
      u"字体", u"字体(&F):", u"字形(&Y):", u"大小(&S):", u"效果", u"删除线(&K)", u"下划线(&U)", u"示例",
      u"常规", u"倾斜", u"粗体", u"粗偏斜体", u"没有该名称的字体。\n请从字体列表中选择字体。",
      u"颜色", u"基本颜色(&B):", u"自定义颜色(&C):", u"颜色", u"红(&R):", u"绿(&G):", u"蓝(&U):",
      u"添加到自定义颜色(&A)"}},
};

const Language& Find(LANGID language) {
  if (language == 0) language = GetThreadUILanguage();
  const WORD primary = PRIMARYLANGID(language);
  // The Chinese words are the simplified ones: Taiwan, Hong Kong and Macao
  // write traditional characters, which this table does not hold.
  const WORD sub = SUBLANGID(language);
  // 0x0404 splits into primary 0x04 and sub 0x01 and gets English; 0x0804 has sub 0x02 and goes on
  // to the Chinese row.
  if (primary == LANG_CHINESE && (sub == 0x01 || sub == 0x03 || sub == 0x05)) return kLanguages[0];
  // The sublanguage plays no part here: 0x0407 and 0x0C07 both have the primary language 0x07 and
  // get the German row.
  for (const Language& l : kLanguages)
    if (l.primary == primary) return l;
  return kLanguages[0];
}

}  // namespace

// Points at a string literal, so the caller frees nothing and may keep the pointer. A %1 stays in
// the text, and the index is not checked.
const char16_t* DialogText(DialogWord word, LANGID language) {
  return Find(language).words[static_cast<size_t>(word)];
}

std::u16string DialogText(DialogWord word, const std::u16string& insert, LANGID language) {
  std::u16string text = DialogText(word, language);
  // Replaces the first %1 and does not scan the insert: "TXT" turns "%1 File" into "TXT File". A
  // text without %1 comes back unchanged.
  if (const size_t at = text.find(u"%1"); at != std::u16string::npos) text.replace(at, 2, insert);
  return text;
}

}  // namespace qvplat::comctl::commdlg
