// Blanks the user fills in a text ("{대상}"), and the ";key" before the caret that offers a saved command. The
// shape of a blank is the saved commands' own: "{", 1 to 24 characters that begin and end with a letter or a
// number with only letters, numbers, space, "_", "-", "·", "." and "/" between, "}". Indices are the text area's
// (UTF-16 code units).

const BLANK = /\{[\p{L}\p{N}](?:[\p{L}\p{N} _\-·./]{0,22}[\p{L}\p{N}])?\}/gu;

// Every blank of the text, in order: { start, end } with end past the "}".
export function findBlanks(text) {
  const out = [];
  for (const m of String(text).matchAll(BLANK)) out.push({ start: m.index, end: m.index + m[0].length });
  return out;
}

// The blank Tab goes to: the first that begins at or after `from`, else the first of the text.
export function nextBlank(blanks, from) {
  return blanks.find((b) => b.start >= from) || blanks[0] || null;
}

// The blank Shift+Tab goes to: the last that begins before `before`, else the last of the text.
export function previousBlank(blanks, before) {
  const earlier = blanks.filter((b) => b.start < before);
  return earlier.length ? earlier[earlier.length - 1] : blanks[blanks.length - 1] || null;
}

const SNIPPET_KEY = /(?:^|\s);([^\s;]{1,24})$/u;

// The snippet key that stands right before the caret (";" at the start or after white space, then 1 to 24
// characters without white space or ";"): { key, start } with start at the ";", or null.
export function snippetKeyBefore(text) {
  const m = SNIPPET_KEY.exec(text);
  if (!m) return null;
  return { key: m[1], start: text.length - m[1].length - 1 };
}
