// Accent folding: makes the search and the sort blind to case and to the common Latin accents.

// Each row: the plain letter, then every letter that folds to it. Letters not listed are only
// lower-cased (Ý, Đ, ř, ő, ß, ...). The stroked letters, the dotless i and the eths are deliberate
// exceptions to "fold to the base letter": ð folds to e, Ð to D.
const FOLD_ROWS: ReadonlyArray<readonly [string, string]> = [
  ['A', 'ÀÁÂÃÄÅĄĀ'],
  ['a', 'àáâãäåąāảạăằắẳẵặầấẩẫậ'],
  ['C', 'ÇĆČ'],
  ['c', 'çćč'],
  ['D', 'Ð'],
  ['d', 'đ'],
  ['E', 'ÈÉÊËĘĒ'],
  ['e', 'èéêëðęēẻẽẹềếểễệ'],
  ['G', 'ĞĢ'],
  ['g', 'ğģ'],
  ['I', 'ÌÍÎÏĪİ'],
  ['i', 'ìíîïīỉĩịı'],
  ['K', 'Ķ'],
  ['k', 'ķ'],
  ['L', 'ŁĻ'],
  ['l', 'łļ'],
  ['N', 'ÑŅŃ'],
  ['n', 'ñņń'],
  ['O', 'ÒÓÔÕÖØ'],
  ['o', 'òóôõöøỏọồốổỗộơờớởỡợ'],
  ['S', 'ŠŚŞ'],
  ['s', 'šśş'],
  ['U', 'ÙÚÛÜŪ'],
  ['u', 'ùúûüūủũụưừứửữự'],
  ['Y', 'Ÿ'],
  ['y', 'ÿýỳỹỵỷ'],
  ['Z', 'ŽŹŻ'],
  ['z', 'žźż'],
];

/** Accented or special letter (one UTF-16 code unit each) to its plain ASCII letter. */
export const ACCENT_FOLD_TABLE: ReadonlyMap<string, string> = new Map(
  FOLD_ROWS.flatMap(([plain, letters]) => [...letters].map((letter) => [letter, plain] as const)),
);

const FOLDABLE = new RegExp(`[${[...ACCENT_FOLD_TABLE.keys()].join('')}]`, 'g');

function plainLetter(letter: string): string {
  return ACCENT_FOLD_TABLE.get(letter) ?? letter;
}

/**
 * Replaces every listed letter by its plain letter, then lower-cases the whole text (locale-independent).
 * A field is lower-cased before it is folded (`foldAccents(field.toLowerCase())`); the search text is
 * folded as typed.
 */
export function foldAccents(text: string): string {
  return text.replace(FOLDABLE, plainLetter).toLowerCase();
}

/**
 * A track's field as the search and the sort see it: `foldAccents(field.toLowerCase())`, with one pass
 * less. The second lower-casing changes nothing: the text is lower-case already, and every listed letter
 * left in a lower-cased text is a lower-case one, which folds to a lower-case letter.
 */
export function foldField(field: string): string {
  return field.toLowerCase().replace(FOLDABLE, plainLetter);
}
