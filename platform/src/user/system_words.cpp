/*
 * Supplies the system's button labels, place names and property captions from a constant table
 * with one row per language. Both public functions go through one lookup, which turns a language
 * identifier into a row and falls back to English. A label is then picked by its enum value used
 * as an array index, while a caption is built by putting the object's name into the row's pattern.
 * The table is read-only, so calls share no mutable state and need no order. The enum and the
 * order of words in each row have to change together.
 */
#include "user/system_words.h"

#include <array>
#include <cstddef>

#include "win/locale.h"
#include "win/resources.h"

namespace qvplat::internal {
namespace {

// This count is right only while LocalDisk is the last enumerator. A word added after it needs
// this line changed, and a row with too few words still compiles, with null pointers in the places
// left over.
constexpr size_t kWords = static_cast<size_t>(SystemWord::LocalDisk) + 1;

// One language's words, in the order of SystemWord, and its properties
// caption with %1 for the object's name (German and French put the name
// last, East Asian languages run it into the word).
struct Language {
  WORD primary;
  // Tells the two LANG_CHINESE rows apart; it is false in the rows of other languages.
  bool traditionalChinese;
  std::array<const char16_t*, kWords> words;
  // Has to contain %1: PropertiesCaption replaces what it finds without a check, and a pattern
  // lacking it would make the replace throw std::out_of_range.
  const char16_t* properties;
};

// English has to stay first because Find returns row 0 when nothing matches. The order of the
// other rows is free, since no two share both primary language and script flag.
constexpr Language kLanguages[] = {
    {LANG_ENGLISH, false,
     {u"OK", u"Cancel", u"&Apply", u"Help", u"&Yes", u"&No", u"&Abort", u"&Retry", u"&Ignore", u"&Try Again",
      u"&Continue", u"< &Back", u"&Next >", u"Finish",
      u"Desktop", u"Network", u"Printers", u"Local Disk"},
     u"%1 Properties"},
    {LANG_GERMAN, false,
     {u"OK", u"Abbrechen", u"&Übernehmen", u"Hilfe", u"&Ja", u"&Nein", u"&Abbrechen", u"&Wiederholen",
      u"&Ignorieren", u"&Wiederholen", u"&Weiter", u"< &Zurück", u"&Weiter >", u"Fertig stellen",
      u"Desktop", u"Netzwerk", u"Drucker", u"Lokaler Datenträger"},
     u"Eigenschaften von %1"},
    {LANG_FRENCH, false,
     {u"OK", u"Annuler", u"&Appliquer", u"Aide", u"&Oui", u"&Non", u"&Abandonner", u"&Réessayer", u"&Ignorer",
      u"&Réessayer", u"&Continuer", u"< &Précédent", u"&Suivant >", u"Terminer",
      u"Bureau", u"Réseau", u"Imprimantes", u"Disque local"},
     u"Propriétés de %1"},
    {LANG_JAPANESE, false,
     {u"OK", u"キャンセル", u"適用(&A)", u"ヘルプ", u"はい(&Y)", u"いいえ(&N)", u"中止(&A)", u"再試行(&R)",
      u"無視(&I)", u"再実行(&T)", u"続行(&C)", u"< 戻る(&B)", u"次へ(&N) >", u"完了",
      u"デスクトップ", u"ネットワーク", u"プリンター", u"ローカル ディスク"},
     u"%1のプロパティ"},
    {LANG_CHINESE, false,
     {u"确定", u"取消", u"应用(&A)", u"帮助", u"是(&Y)", u"否(&N)", u"中止(&A)", u"重试(&R)", u"忽略(&I)",
      u"重试(&T)", u"继续(&C)", u"< 上一步(&B)", u"下一步(&N) >", u"完成",
      u"桌面", u"网络", u"打印机", u"本地磁盘"},
     u"%1 属性"},
    {LANG_CHINESE, true,
     {u"確定", u"取消", u"套用(&A)", u"說明", u"是(&Y)", u"否(&N)", u"中止(&A)", u"重試(&R)", u"略過(&I)",
      u"重試(&T)", u"繼續(&C)", u"< 上一步(&B)", u"下一步(&N) >", u"完成",
      u"桌面", u"網路", u"印表機", u"本機磁碟"},
     u"%1 內容"},
    {LANG_KOREAN, false,
     {u"확인", u"취소", u"적용(&A)", u"도움말", u"예(&Y)", u"아니요(&N)", u"중단(&A)", u"다시 시도(&R)",
      u"무시(&I)", u"다시 시도(&T)", u"계속(&C)", u"< 뒤로(&B)", u"다음(&N) >", u"마침",
      u"바탕 화면", u"네트워크", u"프린터", u"로컬 디스크"},
     u"%1 속성"},
    {LANG_ITALIAN, false,
     {u"OK", u"Annulla", u"&Applica", u"Guida", u"&Sì", u"&No", u"&Interrompi", u"&Riprova", u"&Ignora",
      u"&Riprova", u"&Continua", u"< &Indietro", u"&Avanti >", u"Fine",
      u"Desktop", u"Rete", u"Stampanti", u"Disco locale"},
     u"Proprietà - %1"},
    {LANG_SPANISH, false,
     {u"Aceptar", u"Cancelar", u"&Aplicar", u"Ayuda", u"&Sí", u"&No", u"&Anular", u"&Reintentar", u"&Omitir",
      u"&Reintentar", u"&Continuar", u"< &Atrás", u"&Siguiente >", u"Finalizar",
      u"Escritorio", u"Red", u"Impresoras", u"Disco local"},
     u"Propiedades de %1"},
    {LANG_PORTUGUESE, false,
     {u"OK", u"Cancelar", u"&Aplicar", u"Ajuda", u"&Sim", u"&Não", u"&Anular", u"&Repetir", u"&Ignorar",
      u"&Tentar Novamente", u"&Continuar", u"< &Voltar", u"&Avançar >", u"Concluir",
      u"Área de Trabalho", u"Rede", u"Impressoras", u"Disco Local"},
     u"Propriedades de %1"},
    {LANG_DUTCH, false,
     {u"OK", u"Annuleren", u"&Toepassen", u"Help", u"&Ja", u"&Nee", u"&Afbreken", u"&Opnieuw", u"&Negeren",
      u"&Opnieuw", u"&Doorgaan", u"< V&orige", u"&Volgende >", u"Voltooien",
      u"Bureaublad", u"Netwerk", u"Printers", u"Lokale schijf"},
     u"Eigenschappen van %1"},
    {LANG_DANISH, false,
     {u"OK", u"Annuller", u"&Anvend", u"Hjælp", u"&Ja", u"&Nej", u"&Afbryd", u"&Prøv igen", u"&Ignorer",
      u"&Prøv igen", u"&Fortsæt", u"< &Tilbage", u"&Næste >", u"Udfør",
      u"Skrivebord", u"Netværk", u"Printere", u"Lokal disk"},
     u"Egenskaber for %1"},
    {LANG_NORWEGIAN, false,
     {u"OK", u"Avbryt", u"&Bruk", u"Hjelp", u"&Ja", u"&Nei", u"&Avbryt", u"&Prøv igjen", u"&Ignorer",
      u"&Prøv igjen", u"&Fortsett", u"< &Tilbake", u"&Neste >", u"Fullfør",
      u"Skrivebord", u"Nettverk", u"Skrivere", u"Lokal disk"},
     u"Egenskaper for %1"},
    {LANG_SWEDISH, false,
     {u"OK", u"Avbryt", u"&Verkställ", u"Hjälp", u"&Ja", u"&Nej", u"&Avbryt", u"&Försök igen", u"&Ignorera",
      u"&Försök igen", u"&Fortsätt", u"< &Föregående", u"&Nästa >", u"Slutför",
      u"Skrivbord", u"Nätverk", u"Skrivare", u"Lokal disk"},
     u"Egenskaper för %1"},
    {LANG_FINNISH, false,
     {u"OK", u"Peruuta", u"&Käytä", u"Ohje", u"&Kyllä", u"&Ei", u"&Keskeytä", u"&Yritä uudelleen", u"&Ohita",
      u"&Yritä uudelleen", u"&Jatka", u"< &Edellinen", u"&Seuraava >", u"Valmis",
      u"Työpöytä", u"Verkko", u"Tulostimet", u"Paikallinen levy"},
     u"Ominaisuudet: %1"},
    {LANG_POLISH, false,
     {u"OK", u"Anuluj", u"&Zastosuj", u"Pomoc", u"&Tak", u"&Nie", u"&Przerwij", u"&Ponów próbę", u"&Ignoruj",
      u"&Ponów próbę", u"&Kontynuuj", u"< &Wstecz", u"&Dalej >", u"Zakończ",
      u"Pulpit", u"Sieć", u"Drukarki", u"Dysk lokalny"},
     u"Właściwości: %1"},
    {LANG_RUSSIAN, false,
     {u"ОК", u"Отмена", u"&Применить", u"Справка", u"&Да", u"&Нет", u"&Прервать", u"&Повтор", u"&Пропустить",
      u"&Повторить", u"&Продолжить", u"< &Назад", u"&Далее >", u"Готово",
      u"Рабочий стол", u"Сеть", u"Принтеры", u"Локальный диск"},
     u"Свойства: %1"},
    {LANG_TURKISH, false,
     {u"Tamam", u"İptal", u"&Uygula", u"Yardım", u"&Evet", u"&Hayır", u"&Durdur", u"&Yeniden Dene", u"&Yoksay",
      u"&Yeniden Dene", u"&Devam", u"< &Geri", u"İ&leri >", u"Son",
      u"Masaüstü", u"Ağ", u"Yazıcılar", u"Yerel Disk"},
     u"%1 Özellikleri"},
};

// Matches on the primary language, so regional variants share a row: 0x0C07, Austrian German, has
// primary language 0x07 and gets the German words.
const Language& Find(LANGID language) {
  if (language == 0) language = GetThreadUILanguage();
  const WORD primary = PRIMARYLANGID(language);
  // Taiwan, Hong Kong and Macao write traditional characters.
  const WORD sub = SUBLANGID(language);
  // For example, 0x0404 has sublanguage 1 and selects the traditional row, while 0x0804 has
  // sublanguage 2 and selects the simplified one. The test of the primary language matters because
  // sublanguage 1 is common elsewhere: 0x0407, German, would otherwise match no row and show
  // English.
  const bool traditional = primary == LANG_CHINESE && (sub == 0x01 || sub == 0x03 || sub == 0x05);
  for (const Language& l : kLanguages)
    if (l.primary == primary && l.traditionalChinese == traditional) return l;
  return kLanguages[0];
}

}  // namespace

// The result points to a string literal, so it stays valid for the whole run and must not be
// freed. `word` is used as an index without a range check, so it has to be a real enumerator.
const char16_t* SystemText(SystemWord word, LANGID language) {
  return Find(language).words[static_cast<size_t>(word)];
}

std::u16string PropertiesCaption(const std::u16string& name, LANGID language) {
  // Copied into a string because the table's pattern is constant and the name is inserted in
  // place.
  std::u16string caption = Find(language).properties;
  // One replacement is made, so a %1 inside the name itself stays as it is. With the name
  // "Readme", the German pattern gives "Eigenschaften von Readme".
  caption.replace(caption.find(u"%1"), 2, name);
  return caption;
}

}  // namespace qvplat::internal
