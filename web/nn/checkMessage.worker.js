/*
 * The message checker's dedicated worker. Protocol: every message in is one text (a string);
 * every message out is the string "allow" or "deny", one per text, in the order received.
 *
 * The model and the vocabulary are fetched once per worker, in parallel, on the first text and
 * kept for the worker's lifetime. If they cannot be loaded, or a message is not a string, the
 * answer for that message is an object { error: "..." } instead, so the sender can tell a failure
 * from a judgement; a failed load is tried again with the next text.
 */
importScripts('brain.js', 'vectorizeToArray.js');

var MODEL_URL = '/nn/behavior.json';
var VOCABULARY_URL = '/nn/vocabulary.json';

var checker = null; // { network, vocabulary } once loaded
var loading = null; // the load in flight
var queue = Promise.resolve(); // keeps answers in the order of the texts

function fetchJson(url) {
  return fetch(url).then(function (response) {
    if (!response.ok) throw new Error('checkMessage: ' + url + ' answered ' + response.status);
    return response.json();
  });
}

function loadChecker() {
  if (checker) return Promise.resolve(checker);
  if (!loading) {
    loading = Promise.all([fetchJson(MODEL_URL), fetchJson(VOCABULARY_URL)])
      .then(function (documents) {
        var model = documents[0];
        var vocabulary = documents[1];
        if (!Array.isArray(vocabulary) || !model || !Array.isArray(model.sizes) ||
            vocabulary.length !== model.sizes[0]) {
          throw new Error('checkMessage: the vocabulary does not match the model\'s inputs');
        }
        checker = { network: new brain.NeuralNetwork().fromJSON(model), vocabulary: vocabulary };
        return checker;
      })
      .finally(function () {
        loading = null;
      });
  }
  return loading;
}

function judge(text) {
  if (typeof text !== 'string') {
    return Promise.reject(new TypeError('checkMessage: expected a text, got ' + typeof text));
  }
  return loadChecker().then(function (loaded) {
    var output = loaded.network.run(vectorizeToArray(text, loaded.vocabulary))[0];
    return output > 0.5 ? 'deny' : 'allow';
  });
}

self.onmessage = function (event) {
  var text = event.data;
  queue = queue
    .then(function () {
      return judge(text);
    })
    .then(
      function (answer) {
        self.postMessage(answer);
      },
      function (error) {
        var message = error && error.message ? error.message : String(error);
        console.error(message);
        self.postMessage({ error: message });
      },
    );
};
