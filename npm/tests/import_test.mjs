// The package's cases through import, as an ES module takes it.
import * as flipbook from '@pageconv/flipbook';
import { package_cases } from './cases.mjs';

package_cases(flipbook, 'import');
