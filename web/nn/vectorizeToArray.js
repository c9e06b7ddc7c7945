/*
 * Bag-of-words vectoriser of the message checker. A classic script: the worker loads it with
 * importScripts and it defines the global `vectorizeToArray`.
 *
 * vectorizeToArray(text, vocabulary) -> number[] with one 0/1 input per vocabulary entry, in the
 * vocabulary's order. The text is lower-cased; an entry counts when it occurs literally
 * (case-insensitively) as a whole word, bounded on both sides by a classic word boundary: word
 * characters are only ASCII letters, digits and "_" (the regular-expression \b without the u flag).
 * So an entry that starts or ends with a Cyrillic or accented letter only matches where an ASCII
 * word character stands next to that end.
 */
(function (root) {
  'use strict';

  var SPECIAL = /[\\^$.*+?()[\]{}|\/-]/g;
  // Compiled patterns per vocabulary array, so a worker builds them once and reuses them.
  var compiled = typeof WeakMap === 'function' ? new WeakMap() : null;

  function escapePattern(entry) {
    return entry.replace(SPECIAL, '\\$&');
  }

  function compile(vocabulary) {
    if (!Array.isArray(vocabulary)) {
      throw new TypeError('vectorizeToArray: the vocabulary must be an array of strings');
    }
    var cached = compiled && compiled.get(vocabulary);
    if (cached && cached.length === vocabulary.length) return cached;
    var patterns = vocabulary.map(function (entry, index) {
      if (typeof entry !== 'string' || entry.length === 0) {
        throw new TypeError('vectorizeToArray: vocabulary entry ' + index + ' is not a non-empty string');
      }
      return new RegExp('\\b' + escapePattern(entry.toLowerCase()) + '\\b', 'i');
    });
    if (compiled) compiled.set(vocabulary, patterns);
    return patterns;
  }

  function vectorizeToArray(text, vocabulary) {
    if (typeof text !== 'string') {
      throw new TypeError('vectorizeToArray: the text must be a string, got ' + typeof text);
    }
    var patterns = compile(vocabulary);
    var lower = text.toLowerCase();
    var input = new Array(patterns.length);
    for (var i = 0; i < patterns.length; i++) {
      input[i] = patterns[i].test(lower) ? 1 : 0;
    }
    return input;
  }

  root.vectorizeToArray = vectorizeToArray;
})(typeof self !== 'undefined' ? self : globalThis);
