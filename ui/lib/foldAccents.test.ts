import { describe, expect, it } from 'vitest';
import { ACCENT_FOLD_TABLE, foldAccents, foldField } from './foldAccents';

describe('foldAccents', () => {
  it('holds 152 single-unit letters, each folding to one plain ASCII letter', () => {
    expect(ACCENT_FOLD_TABLE.size).toBe(152);
    for (const [letter, plain] of ACCENT_FOLD_TABLE) {
      expect(letter.length).toBe(1);
      expect(plain).toMatch(/^[A-Za-z]$/);
    }
  });

  it.each([
    ['Beyoncé', 'beyonce'],
    ['BEYONCÉ', 'beyonce'],
    ['The Beatles', 'the beatles'],
    ['Ø ø Ł ł đ', 'o o l l d'],
    ['ı', 'i'],
    ['Ð', 'd'],
    ['ð', 'e'],
    ['ơ ư ặ ỵ', 'o u a y'],
    ['ÀÉÎÕÜ ÇŠŽ', 'aeiou csz'],
    // not in the table: only lower-cased
    ['ř ő ß Ý Đ', 'ř ő ß ý đ'],
    ['Ắ', 'ắ'],
    ['rock,pop', 'rock,pop'],
    ['', ''],
    ['Мумий Тролль', 'мумий тролль'],
  ])('%j folds to %j', (input, folded) => {
    expect(foldAccents(input)).toBe(folded);
  });

  it('differs between the typed and the lower-cased form only where the table says so', () => {
    // typed capital eth gives d; a field holding it is lower-cased to ð first, which folds to e
    expect(foldAccents('Ð')).toBe('d');
    expect(foldAccents('Ð'.toLowerCase())).toBe('e');
    // typed İ gives i; lower-cased first it is i with a combining dot above
    expect(foldAccents('İ')).toBe('i');
    expect(foldAccents('İ'.toLowerCase())).toBe('i\u0307');
    // Ý is not listed but ý is: only a field folds it
    expect(foldAccents('Ý')).toBe('ý');
    expect(foldAccents('Ý'.toLowerCase())).toBe('y');
  });
});

describe('foldField', () => {
  it('equals folding the lower-cased field for every single code unit', () => {
    const differing: string[] = [];
    for (let unit = 0; unit <= 0xffff; unit++) {
      const field = String.fromCharCode(unit);
      if (foldField(field) !== foldAccents(field.toLowerCase())) differing.push(unit.toString(16));
    }
    expect(differing).toEqual([]);
  });

  it.each([
    'Beyoncé',
    'ÐÐð İstanbul',
    // a capital sigma lower-cases by its place in the word
    'ΟΔΥΣΣΕΥΣ Σ ΑΣ.',
    'Ý Ă Đ Ĩ Ũ Ơ Ư Ặ Ỷ',
    'e\u0301 combining',
    'ß ŉ ǅ ﬀ',
    '\ud83c\udfb5 Ærø',
    '',
  ])('equals folding the lower-cased field for %j', (field) => {
    expect(foldField(field)).toBe(foldAccents(field.toLowerCase()));
  });
});
