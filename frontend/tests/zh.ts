// A text of the table in Simplified Chinese, filled as the screens fill it.
import { fillText } from '../src/i18n';
import { TEXTS } from '../src/i18n/texts';

export const zh = (key: keyof typeof TEXTS, params: Record<string, string | number> = {}) => fillText(TEXTS[key][0], params);
