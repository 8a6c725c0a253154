// Localisation of device answers and of numbers.
//
// A string value that begins with "$" names a text key. When a caller asks for
// a language, such values are replaced by the text of that language, falling
// back to English and finally to the key itself. The texts live in
// localisation files beside the model files: the list entry "generic\\generic.zam"
// and the language "de" give "generic\\generic_de.loc", section "language".
// The same files give the thousands and decimal separators of a language
// ("COMMA_FOR_NUMBERS", "DECIMAL_FOR_NUMBERS": the separator is the second
// character of the value, which is written in quotes so that a blank or a
// comma can be given).
//
// LocalePathCache maps "<entry without extension>_<language>" to the full path
// of the file; it lives as long as the library is loaded, is shared by every
// thread under its own lock and is emptied by the purge of cached model files.
//
// Everything here may be called from any thread; the file list handed in
// belongs to the caller's device instance.
#pragma once

#include <cstddef>

#include "zam/ccstring.h"
#include "zam/result.h"

class CCStringList;
class CZAMValue;

namespace zam::model {

// The localisation file's path relative to the model root for a list entry
// and a language (null: "en"): the entry cut at its first "." (unless that is
// its first character), "_", the language, ".loc". Empty when the language
// holds a path separator ("/" or "\\"): a language code never names a
// directory.
CCString LocaleFileName(const char* entry, const char* language);

// The full path of that file below root (root + relative name, cut to 259
// characters), looked up in LocalePathCache and stored there on a miss (the
// profile reader is then told to keep the file in memory). Always 0; path is
// empty when LocaleFileName is.
ZAMResult ResolveLocaleFile(CCString& path, const char* root, const char* entry,
                            const char* language);

// Drops every cached localisation path and the profile reader's in-memory
// copy of each such file; the next look-up reads the disk again.
void PurgeLocalePathCache();
// Number of cached localisation paths (for tests).
size_t LocalePathCacheSize();

// Walks the model-file list in order and reads key from section of each
// entry's localisation file for language; the first non-empty text wins (0,
// or ZAM_ERR_VALUE_TOO_LONG for a text cut at 1022 characters), and
// *answering receives its list position. When no file answers: *answering is
// 0, text is defaultText (empty when null), and the result is that of the
// last read (ZAM_ERR_NO_ENTRY), or 0 for an empty list.
ZAMResult FindLocalizedEntryIn(const CCStringList& files, const char* root, int* answering,
                               CCString& text, const char* section, const char* key,
                               const char* language, const char* defaultText);

// The text of key in the section "language" for language (null: "en"),
// else for "en" when language is not exactly "en", else key itself.
CCString LookupLocalizedText(const CCStringList& files, const char* root, const char* key,
                             const char* language);

// The thousands and decimal separators of language (no English fallback);
// "." for each that no file gives.
void LocalizedNumberSeparators(const CCStringList& files, const char* root,
                               const char* language, char* thousands, char* decimal);

// A number's text written with the separators: every leading "-" first, then
// the part before the first "." with thousands before each group of three
// characters counted from its end, then, when something follows the ".",
// decimal and that fraction. "-1234.5" with ',' and ',' gives "-1,234,5".
CCString FormatNumberText(const CCString& text, char thousands, char decimal);

// The value's text (CZAMValue::GetString; its error is returned and out is
// left alone) written as a number with the separators of language.
ZAMResult FormatNumberValue(const CCStringList& files, const char* root, const CZAMValue& value,
                            const char* language, CCString& out);

// Localize: an integer or float becomes the string of its number written with
// the separators of language; any other value becomes a string holding the
// look-up's answer for its text, a leading "$" dropped (the text is looked up
// whether or not it began with "$").
ZAMResult LocalizeValue(const CCStringList& files, const char* root, CZAMValue& value,
                        const char* language);

// LocalizeNumber: the value, of any type, becomes the string of its text
// written as a number with the separators of language.
ZAMResult LocalizeNumberValue(const CCStringList& files, const char* root, CZAMValue& value,
                              const char* language);

}  // namespace zam::model
