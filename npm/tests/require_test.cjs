// The package's cases through require, as CommonJS takes it.
const flipbook = require('@pageconv/flipbook');

import('./cases.mjs').then(({ package_cases }) => package_cases(flipbook, 'require'));
