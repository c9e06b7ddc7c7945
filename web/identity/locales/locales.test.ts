import { describe, expect, it } from 'vitest';
import en from './en.json';
import de from './de.json';
import es from './es.json';
import fr from './fr.json';
import pt from './pt.json';
import ru from './ru.json';

type Tree = { [key: string]: string | Tree };

function keys(tree: Tree, prefix = ''): string[] {
  return Object.entries(tree).flatMap(([key, value]) =>
    typeof value === 'string' ? [`${prefix}${key}`] : keys(value, `${prefix}${key}.`),
  );
}

describe('sign-in catalogues', () => {
  it.each([
    ['de', de],
    ['es', es],
    ['fr', fr],
    ['pt', pt],
    ['ru', ru],
  ])('%s has every English key and no empty text', (_lang, tree) => {
    expect(keys(tree as Tree).sort()).toEqual(keys(en as Tree).sort());
    for (const key of keys(tree as Tree)) {
      const text = key.split('.').reduce<unknown>((node, part) => (node as Tree)[part], tree);
      expect(text, key).not.toBe('');
    }
  });
});
