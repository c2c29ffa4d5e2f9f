// Run-time classes, strings and collections of the class framework.
#include <gtest/gtest.h>

#include <thread>

#include "akcoll.h"
#include "akmt.h"
#include "akstring.h"
#include "ids.h"

// The classes live outside the test's unnamed namespace: their run-time
// class records are the objects a program would share.
class CShape : public CObject {
  // This form gives the class a run-time record but no way to create an object from it.
  DECLARE_DYNAMIC(CShape)
};
class CCircle : public CShape {
  // This form adds a factory to the record, which is what CreateObject uses.
  DECLARE_DYNCREATE(CCircle)
};
class CSquare : public CShape {
  DECLARE_DYNAMIC(CSquare)
};
// The second argument links each record to its base. IsKindOf follows these links, here from
// CCircle to CShape to CObject.
IMPLEMENT_DYNAMIC(CShape, CObject)
IMPLEMENT_DYNCREATE(CCircle, CShape)
IMPLEMENT_DYNAMIC(CSquare, CShape)

namespace {

TEST(RuntimeClass, KindsFollowTheChainAndOnlyDynCreateClassesAreMadeByClass) {
  CCircle circle;
  EXPECT_TRUE(circle.IsKindOf(RUNTIME_CLASS(CCircle)));
  EXPECT_TRUE(circle.IsKindOf(RUNTIME_CLASS(CShape)));
  EXPECT_TRUE(circle.IsKindOf(RUNTIME_CLASS(CObject)));
  EXPECT_FALSE(circle.IsKindOf(RUNTIME_CLASS(CSquare)));
  CObject* o = &circle;
  EXPECT_EQ(DYNAMIC_DOWNCAST(CShape, o), &circle);
  // The object is a circle, and CSquare is a sibling that is not on its chain, so the cast gives
  // null where a static cast would give a wrong pointer.
  EXPECT_EQ(DYNAMIC_DOWNCAST(CSquare, o), nullptr);
  EXPECT_STREQ(circle.GetRuntimeClass()->m_lpszClassName, "CCircle");

  // CreateObject returns a heap object that the caller owns; the unique_ptr deletes it through
  // CObject.
  std::unique_ptr<CObject> made(RUNTIME_CLASS(CCircle)->CreateObject());
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CCircle)));
  EXPECT_EQ(RUNTIME_CLASS(CSquare)->CreateObject(), nullptr);
}

TEST(String, FormatsPastTheFormattersOwnLimit) {
  CString s;
  const CString long_(u'x', 5000);
  s.Format(u"[%s] %d %u %c", long_.GetString(), -12, 7u, u'z');
  // 5000 letters, two brackets and the eight characters of " -12 7 z" make 5010.
  EXPECT_EQ(s.GetLength(), 5000 + 2 + 8);
  EXPECT_EQ(s.Right(8), CString(u" -12 7 z"));
  CStringA a;
  a.Format("%s-%03d", "job", 5);
  EXPECT_EQ(a, "job-005");
}

TEST(String, CutsAndSearchesClampInsteadOfFailing) {
  const CString s(u"alpha;beta;;gamma");
  // Counts below zero take nothing, counts past the end take what is there, a negative start
  // becomes 0, and a start past the 17 characters gives an empty string.
  struct Case {
    CString got;
    const char16_t* want;
  } cases[] = {
      {s.Left(5), u"alpha"},     {s.Left(-1), u""},          {s.Left(99), u"alpha;beta;;gamma"},
      {s.Right(5), u"gamma"},    {s.Right(99), u"alpha;beta;;gamma"},
      {s.Mid(6, 4), u"beta"},    {s.Mid(-3, 5), u"alpha"},   {s.Mid(40), u""},
      {s.SpanExcluding(u";"), u"alpha"}, {s.SpanIncluding(u"ahlp"), u"alpha"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  EXPECT_EQ(s.Find(u';'), 5);
  EXPECT_EQ(s.Find(u";;"), 10);
  EXPECT_EQ(s.Find(u';', 99), -1);
  EXPECT_EQ(s.ReverseFind(u';'), 11);

  // Tokens skip empty fields and end with -1.
  int at = 0;
  std::vector<CString> tokens;
  // The position is tested after each call and before the push. The last token still comes with a
  // valid position; only the call after it sets -1.
  for (CString t = s.Tokenize(u";", at); at != -1; t = s.Tokenize(u";", at)) tokens.push_back(t);
  EXPECT_EQ(tokens, (std::vector<CString>{u"alpha", u"beta", u"gamma"}));
}

TEST(String, EditsChangeOnlyWhatTheyName) {
  CString s(u"  a-b-a  ");
  s.Trim();
  EXPECT_EQ(s, u"a-b-a");
  // A replacement that holds the text it replaces does not replace again.
  EXPECT_EQ(s.Replace(u"a", u"aa"), 2);
  EXPECT_EQ(s, u"aa-b-aa");
  // An empty search text matches nothing, so the string stays as it is.
  EXPECT_EQ(s.Replace(u"", u"x"), 0);
  EXPECT_EQ(s.Remove(u'-'), 2);
  EXPECT_EQ(s, u"aabaa");
  // Index 99 is past the end, so the text is appended: "aabaa!". Deleting the first two characters
  // then leaves "baa!".
  s.Insert(99, u"!");
  s.Delete(0, 2);
  EXPECT_EQ(s, u"baa!");
  // The comparison folds case one character at a time, so the sharp s does not equal "SS".
  EXPECT_EQ(CString(u"Straße").CompareNoCase(u"STRASSE") != 0, true);
  EXPECT_EQ(CString(u"Port").CompareNoCase(u"pORT"), 0);
  EXPECT_EQ(CString(u"abc").MakeUpper(), u"ABC");

  CString b;
  WCHAR* p = b.GetBuffer(10);
  lstrcpyW(p, u"four");
  // Without an argument ReleaseBuffer takes the length from the terminator lstrcpyW wrote, giving
  // 4 and not the 10 asked for. The pointer must not be used after it.
  b.ReleaseBuffer();
  EXPECT_EQ(b.GetLength(), 4);
  EXPECT_EQ(b, u"four");
}

TEST(String, WidthsConvertThroughTheAnsiCodePage) {
  const CStringA narrow("caf\xe9");  // 1252: e acute
  const CString wide(narrow);
  EXPECT_EQ(wide, u"café");
  EXPECT_EQ(CStringA(wide), narrow);
}

TEST(String, LoadsStringsInTheLanguageAskedOrEnglish) {
  HINSTANCE self = GetModuleHandleW(nullptr);
  CString s;
  EXPECT_TRUE(s.LoadString(self, IDS_GREETING, MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT)));
  EXPECT_EQ(s, u"Konnichiwa");
  EXPECT_TRUE(s.LoadString(self, IDS_GREETING, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)));
  EXPECT_EQ(s, u"Hello");
  EXPECT_TRUE(s.LoadString(self, IDS_ONLY_ENGLISH, MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT)));
  EXPECT_EQ(s, u"Only in English");
  // A failed load empties the string, so the text of the previous load cannot pass for a result.
  EXPECT_FALSE(s.LoadString(self, 9999));
  EXPECT_TRUE(s.IsEmpty());
}

TEST(Collections, ListPositionsSurviveInsertsAndRemovesElsewhere) {
  CList<int, int> list;
  // `two` and `four` are kept across the inserts around them. The calls build 1 2 3 4 5 out of
  // order.
  POSITION two = list.AddTail(2);
  list.AddHead(1);
  POSITION four = list.AddTail(4);
  list.InsertBefore(four, 3);
  list.InsertAfter(four, 5);
  std::vector<int> seen;
  for (POSITION p = list.GetHeadPosition(); p;) seen.push_back(list.GetNext(p));
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
  list.RemoveAt(two);
  EXPECT_EQ(list.GetAt(four), 4);
  // With 2 gone the list is 1 3 4 5, so index 1 is the element 3, and both calls give the same
  // position.
  EXPECT_EQ(list.Find(3), list.FindIndex(1));
  EXPECT_EQ(list.RemoveHead(), 1);
  EXPECT_EQ(list.RemoveTail(), 5);
  EXPECT_EQ(list.GetCount(), 2);
  list.RemoveAll();
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.GetHeadPosition(), nullptr);
  try {
    list.RemoveHead();
    ADD_FAILURE() << "an empty list has no head";
  } catch (CInvalidArgException* e) {
    // The framework throws exceptions by pointer, and the handler that ends one must release it
    // with Delete.
    e->Delete();
  }
}

TEST(Collections, MapWalksWhileOtherKeysGoAndArraysRefuseBadIndexes) {
  // Keys are passed as plain string pointers but stored as CString, so the map holds its own text.
  CMap<CString, LPCWSTR, int, int> map;
  map[u"b"] = 2;
  map.SetAt(u"a", 1);
  map.SetAt(u"c", 3);
  int v = 0;
  EXPECT_TRUE(map.Lookup(u"c", v));
  EXPECT_EQ(v, 3);
  EXPECT_FALSE(map.Lookup(u"z", v));
  CString key;
  int sum = 0;
  for (POSITION p = map.GetStartPosition(); p;) {
    map.GetNextAssoc(p, key, v);
    // The order of a map's walk is not fixed, so only the sum of 1, 2 and 3 is checked.
    sum += v;
    // The entry just visited may go: the walk already stands on the next.
    if (key != u"b") map.RemoveKey(key);
  }
  EXPECT_EQ(sum, 6);
  EXPECT_EQ(map.GetCount(), 1);
  EXPECT_TRUE(map.Lookup(u"b", v));

  CArray<int> array;
  array.SetAtGrow(3, 9);
  EXPECT_EQ(array.GetSize(), 4);
  // SetAtGrow made four elements with 9 at index 3. Two sevens at 1 and 2 push it to 5 and make
  // the size 6.
  array.InsertAt(1, 7, 2);
  EXPECT_EQ(array[1], 7);
  EXPECT_EQ(array[5], 9);
  try {
    // Two elements from index 5 would reach index 6. The call is refused as a whole, and the size
    // stays 6.
    array.RemoveAt(5, 2);
    ADD_FAILURE() << "two elements from the last one are not there";
  } catch (CInvalidArgException* e) {
    e->Delete();
  }
  EXPECT_EQ(array.GetSize(), 6);
}

// A single lock holds its section for its scope, also when an exception
// leaves the scope; another thread meanwhile only finds it taken.
TEST(Locks, ASingleLockHoldsItsSectionForItsScope) {
  CCriticalSection section;
  // The probe needs its own thread, because a critical section lets the thread that holds it enter
  // again. A wait of 0 returns at once, and join makes the result ready to read.
  auto takenElsewhere = [&section] {
    BOOL got = FALSE;
    std::thread([&] {
      got = section.Lock(0);
      if (got) section.Unlock();
    }).join();
    return got == TRUE;
  };
  {
    CSingleLock lock(&section, TRUE);
    EXPECT_TRUE(lock.IsLocked());
    EXPECT_FALSE(takenElsewhere()) << "held by this scope";
    // The second Lock is not counted: the one Unlock below frees the section for the other thread.
    EXPECT_TRUE(lock.Lock()) << "taking it again while held changes nothing";
    EXPECT_TRUE(lock.Unlock());
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_TRUE(takenElsewhere());
    // Taken once more, so that the end of the scope and not the Unlock above has to give it back.
    lock.Lock();
  }
  EXPECT_TRUE(takenElsewhere()) << "given back at the end of the scope";
  try {
    CSingleLock lock(&section, TRUE);
    throw 1;
  } catch (int) {
  }
  EXPECT_TRUE(takenElsewhere()) << "and when an exception leaves it";
  // With no object to lock, the request to lock at once is ignored and the lock reports itself as
  // not held.
  CSingleLock none(nullptr, TRUE);
  EXPECT_FALSE(none.IsLocked());
}

}  // namespace
