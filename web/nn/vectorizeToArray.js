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

  function characterClass(chars) {
    return '[' + chars.map(function (ch) {
      return '\\u' + ('000' + ch.charCodeAt(0).toString(16)).slice(-4);
    }).join('') + ']';
  }

  // A case-insensitive pattern treats some characters as equal to a different one (such as "ς" and
  // "σ", or "ᲀ" and "в"). A text without any character that the patterns would take for a different
  // entry character contains an entry literally wherever its pattern matches, so a plain substring
  // search can rule entries out before the pattern runs. The guard finds such characters with the
  // pattern engine's own case folding: remove every entry character that has no case twin among the
  // entry characters, then look case-insensitively for any entry character in what is left.
  function literalGuard(entries) {
    var seen = {};
    var chars = [];
    entries.forEach(function (entry) {
      for (var i = 0; i < entry.length; i++) {
        var ch = entry.charAt(i);
        if (!seen[ch]) {
          seen[ch] = true;
          chars.push(ch);
        }
      }
    });
    var plain = chars.filter(function (ch) {
      var others = chars.filter(function (other) {
        return other !== ch;
      });
      return !(others.length && new RegExp(characterClass(others), 'i').test(ch));
    });
    return {
      plain: plain.length ? new RegExp(characterClass(plain), 'g') : null,
      folded: chars.length ? new RegExp(characterClass(chars), 'i') : null,
    };
  }

  function needsPatternsOnly(text, guard) {
    if (!guard.folded) return false;
    return guard.folded.test(guard.plain ? text.replace(guard.plain, '') : text);
  }

  function compile(vocabulary) {
    if (!Array.isArray(vocabulary)) {
      throw new TypeError('vectorizeToArray: the vocabulary must be an array of strings');
    }
    var cached = compiled && compiled.get(vocabulary);
    if (cached && cached.patterns.length === vocabulary.length) return cached;
    var entries = vocabulary.map(function (entry, index) {
      if (typeof entry !== 'string' || entry.length === 0) {
        throw new TypeError('vectorizeToArray: vocabulary entry ' + index + ' is not a non-empty string');
      }
      return entry.toLowerCase();
    });
    var result = {
      entries: entries,
      patterns: entries.map(function (entry) {
        return new RegExp('\\b' + escapePattern(entry) + '\\b', 'i');
      }),
      guard: literalGuard(entries),
    };
    if (compiled) compiled.set(vocabulary, result);
    return result;
  }

  function vectorizeToArray(text, vocabulary) {
    if (typeof text !== 'string') {
      throw new TypeError('vectorizeToArray: the text must be a string, got ' + typeof text);
    }
    var c = compile(vocabulary);
    var lower = text.toLowerCase();
    var literal = !needsPatternsOnly(lower, c.guard);
    var input = new Array(c.patterns.length);
    for (var i = 0; i < c.patterns.length; i++) {
      input[i] = (!literal || lower.indexOf(c.entries[i]) !== -1) && c.patterns[i].test(lower) ? 1 : 0;
    }
    return input;
  }

  root.vectorizeToArray = vectorizeToArray;
})(typeof self !== 'undefined' ? self : globalThis);
