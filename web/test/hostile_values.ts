// Generated values of any shape for the page's readers of outside input:
// nesting deep and shallow, very long texts, keys that reach the prototype
// ("__proto__", "constructor"), values whose toString or getters throw, odd
// numbers (NaN, ±Infinity, -0), and objects without a prototype.
import fc from 'fast-check';

/** Keys the readers look up, keys of the prototype, and any text. */
const keys = fc.oneof(
  fc.constantFrom(
    '__proto__', 'constructor', 'prototype', 'toString', 'valueOf', 'hasOwnProperty', 'then', 'toJSON',
    'data', 'type', 'code', 'expiresAt', 'status', 'userId', 'token', 'user', 'pemmelId',
    'balance', 'coinBalance', 'amount', 'beans', 'change', 'module', 'scene', 'description',
    'time', 'createdAt', 'timestamp', 'message', 'url', 'msg', 'amountHint', 'reqId', 'payload',
  ),
  fc.string({ maxLength: 8 }),
);

/** Texts the readers treat specially, and markup that must stay text. */
const knownTexts = fc.constantFrom(
  '', ' ', 'confirmed', 'deduct', 'consume', 'recharge', 'constructor', '__proto__', '-0', '1e21', ' 12 ',
  'jiv-power-req', 'jiv-open-ebook', 'jiv-open-url', 'jiv-deduct', 'https://example.test/a', 'HTTP://EXAMPLE.TEST',
  'javascript:alert(1)', '<img src=x onerror=alert(1)>', '<script>alert(1)</script>', '2026-01-01T12:10:00Z',
);

function throwing(what: string): () => never {
  return () => {
    throw new Error(what + ' throws');
  };
}

/** Objects whose conversion to text or number throws, or is no function at all. */
const unconvertible = fc.constantFrom(
  () => ({ toString: throwing('toString'), valueOf: throwing('valueOf') }),
  () => ({ toString: 1, valueOf: 'x' }),
  () => ({ [Symbol.toPrimitive]: throwing('toPrimitive') }),
  () => Object.create(null) as object,
  () => Symbol('outside'),
).map((make) => make());

const leaf = fc.oneof(
  fc.constantFrom(undefined, null, true, false, 0, -0, NaN, Infinity, -Infinity, Number.MAX_VALUE, 2 ** 53 + 1),
  fc.double(),
  fc.integer(),
  fc.bigInt(),
  knownTexts,
  fc.string({ unit: 'binary', maxLength: 40 }),
  unconvertible,
);

type Build = 'own' | 'assigned' | 'getter-throws';

/** How a failing case shows the value, without running its getters. */
function describedAs(target: object, fields: Array<[string, unknown, Build]>): object {
  const text = () => '{' + fields.map(([key, value, build]) => `${JSON.stringify(key)}(${build}): ${fc.stringify(value)}`).join(', ') + '}';
  Object.defineProperty(target, fc.toStringMethod, { value: text, enumerable: false, configurable: true });
  return target;
}

/** An object of the given fields; a prototype of none or of Object. */
function objectOf(fields: Array<[string, unknown, Build]>, withoutPrototype: boolean): object {
  const target: Record<string, unknown> = withoutPrototype ? Object.create(null) : {};
  describedAs(target, fields);
  for (const [key, value, build] of fields) {
    if (build === 'getter-throws') {
      Object.defineProperty(target, key, { get: throwing('getter ' + key), enumerable: true, configurable: true });
    } else if (build === 'own') {
      // The form JSON.parse and structured cloning give: "__proto__" is an own field.
      Object.defineProperty(target, key, { value, enumerable: true, configurable: true, writable: true });
    } else {
      // Plain assignment: "__proto__" replaces the object's prototype instead.
      // A field that is already a getter keeps it.
      Reflect.set(target, key, value);
    }
  }
  return target;
}

const tree = fc.letrec<{ value: unknown; array: unknown[]; object: object }>((tie) => ({
  value: fc.oneof({ depthSize: 'small', withCrossShrink: true }, leaf, tie('array'), tie('object')),
  array: fc.array(tie('value'), { maxLength: 5 }),
  object: fc
    .tuple(
      fc.array(fc.tuple(keys, tie('value'), fc.constantFrom<Build>('own', 'own', 'assigned', 'getter-throws')), {
        maxLength: 6,
      }),
      fc.boolean(),
    )
    .map(([fields, withoutPrototype]) => objectOf(fields, withoutPrototype)),
}));

/** A value nested thousands of levels deep, through arrays or one field name. */
const deep = fc
  .tuple(fc.integer({ min: 100, max: 5000 }), fc.constantFrom(null, 'data', 'type', '__proto__'), leaf)
  .map(([depth, key, inner]) => {
    let value: unknown = inner;
    for (let level = 0; level < depth; level++) {
      value = key === null ? [value] : objectOf([[key, value, 'own']], false);
    }
    return value;
  });

const longText = fc.integer({ min: 1 << 16, max: 1 << 20 }).map((length) => 'x'.repeat(length));

/** Any value a frame, a service or an event could hand the page, and worse. */
export const anyValue: fc.Arbitrary<unknown> = fc.oneof(
  { weight: 8, arbitrary: tree.value },
  { weight: 1, arbitrary: deep },
  { weight: 1, arbitrary: longText },
);

/** An object that carries the given fields, each of any value, among others. */
export function recordWith(fields: Record<string, fc.Arbitrary<unknown>>): fc.Arbitrary<unknown> {
  // Fields are copied as they are defined, so that no getter runs here.
  return fc.tuple(fc.record(fields, { requiredKeys: [] }), tree.object).map(([chosen, extra]) => {
    const target = Object.defineProperties(
      {},
      { ...Object.getOwnPropertyDescriptors(extra), ...Object.getOwnPropertyDescriptors(chosen) },
    );
    const text = () => fc.stringify(chosen) + ' among ' + fc.stringify(extra);
    return Object.defineProperty(target, fc.toStringMethod, { value: text, enumerable: false, configurable: true });
  });
}

/** The JSON text of a value: what a service's body can hold ("__proto__" stays an own field). */
export const anyJsonText: fc.Arbitrary<string> = fc.oneof(
  fc.jsonValue({ maxDepth: 6 }).map((value) => JSON.stringify(value)),
  fc
    .tuple(keys, fc.jsonValue({ maxDepth: 3 }), fc.jsonValue({ maxDepth: 3 }))
    .map(([key, value, rest]) => `{${JSON.stringify(key)}:${JSON.stringify(value)},"data":${JSON.stringify(rest)}}`),
  fc.integer({ min: 100, max: 5000 }).map((depth) => '{"data":'.repeat(depth) + '1' + '}'.repeat(depth)),
);

/** The own fields of Object.prototype with their values, to see that nothing changed them. */
export function prototypeSnapshot(): Map<string | symbol, PropertyDescriptor> {
  const snapshot = new Map<string | symbol, PropertyDescriptor>();
  for (const key of Reflect.ownKeys(Object.prototype)) {
    snapshot.set(key, Object.getOwnPropertyDescriptor(Object.prototype, key)!);
  }
  return snapshot;
}
