/*
 * Feed-forward network runtime of the message checker. A classic script: the worker loads it with
 * importScripts and it defines the global `brain` with one class, NeuralNetwork.
 *
 *   var net = new brain.NeuralNetwork().fromJSON(model);
 *   var output = net.run(input); // Float64Array, one value per output node
 *
 * It reads the model document the checker's trainer writes: `sizes` [inputs, hidden..., outputs],
 * `layers` (layer 0 lists the inputs; every later layer maps node index -> { bias, weights } with
 * weights keyed by the index of the node in the layer before), `activation` "sigmoid", and plain
 * array inputs and outputs (`inputLookup` and `outputLookup` false). Only the forward pass is
 * implemented; training happens offline.
 */
(function (root) {
  'use strict';

  function fail(message) {
    throw new Error('brain: invalid model: ' + message);
  }

  function isFiniteNumber(value) {
    return typeof value === 'number' && isFinite(value);
  }

  function readLayer(layer, index, size, previousSize) {
    if (!layer || typeof layer !== 'object') fail('layer ' + index + ' is missing');
    var biases = new Float64Array(size);
    var weights = new Float64Array(size * previousSize); // row per node
    for (var node = 0; node < size; node++) {
      var entry = layer[node];
      if (!entry || typeof entry !== 'object') fail('layer ' + index + ' has no node ' + node);
      if (!isFiniteNumber(entry.bias)) fail('layer ' + index + ' node ' + node + ' has no numeric bias');
      var w = entry.weights;
      if (!w || typeof w !== 'object') fail('layer ' + index + ' node ' + node + ' has no weights');
      biases[node] = entry.bias;
      for (var k = 0; k < previousSize; k++) {
        var value = w[k];
        if (!isFiniteNumber(value)) {
          fail('layer ' + index + ' node ' + node + ' has no numeric weight from node ' + k);
        }
        weights[node * previousSize + k] = value;
      }
    }
    return { biases: biases, weights: weights, size: size, inputs: previousSize };
  }

  function sigmoid(x) {
    return 1 / (1 + Math.exp(-x));
  }

  function NeuralNetwork() {
    this.sizes = null;
    this.layers = null;
    this.active = null;
  }

  NeuralNetwork.prototype.fromJSON = function (model) {
    if (!model || typeof model !== 'object') fail('not an object');
    var sizes = model.sizes;
    if (!Array.isArray(sizes) || sizes.length < 2) fail('"sizes" must list at least two layers');
    sizes.forEach(function (n, i) {
      if (!Number.isInteger(n) || n < 1) fail('"sizes"[' + i + '] is not a positive integer');
    });
    if (!Array.isArray(model.layers) || model.layers.length !== sizes.length) {
      fail('"layers" must have ' + sizes.length + ' entries');
    }
    if (model.activation !== 'sigmoid') fail('unsupported activation ' + JSON.stringify(model.activation));
    if (model.inputLookup || model.outputLookup) fail('named inputs or outputs are not supported');
    var layers = [];
    for (var i = 1; i < sizes.length; i++) {
      layers.push(readLayer(model.layers[i], i, sizes[i], sizes[i - 1]));
    }
    this.sizes = sizes.slice();
    this.layers = layers;
    this.active = new Int32Array(Math.max.apply(Math, sizes)); // scratch list of non-zero inputs
    return this;
  };

  NeuralNetwork.prototype.run = function (input) {
    if (!this.layers) throw new Error('brain: run() before fromJSON()');
    if (!input || input.length !== this.sizes[0]) {
      throw new Error('brain: expected ' + this.sizes[0] + ' inputs, got ' + (input ? input.length : input));
    }
    var values = input;
    var active = this.active;
    for (var l = 0; l < this.layers.length; l++) {
      var layer = this.layers[l];
      // Only the non-zero values contribute; bag-of-words inputs are mostly zero.
      var count = 0;
      for (var k = 0; k < layer.inputs; k++) {
        if (values[k] !== 0) active[count++] = k;
      }
      var out = new Float64Array(layer.size);
      for (var node = 0; node < layer.size; node++) {
        var sum = layer.biases[node];
        var row = node * layer.inputs;
        for (var a = 0; a < count; a++) {
          var index = active[a];
          sum += layer.weights[row + index] * values[index];
        }
        out[node] = sigmoid(sum);
      }
      values = out;
    }
    return values;
  };

  root.brain = { NeuralNetwork: NeuralNetwork };
})(typeof self !== 'undefined' ? self : globalThis);
