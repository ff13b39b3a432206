// The usage page's display rules. Time zones and dates come from the relay as text: a zone the
// platform does not know, or a date it cannot read, makes the date formatter throw, so every
// formatter here tries the relay's zone and falls back to the local one, and shows a date it
// cannot read as the relay wrote it.
import { formatMoney, formatNumber, formatSeconds, formatter, translate } from '../i18n';
import type { UsagePoint, UsageRequest, UsageTrend } from './loader';

// The relay's name for "the viewer's own zone".
const LOCAL_ZONE = 'Local';

// A formatter for the zone, or for the local zone when the platform rejects the zone's name.
export function zonedFormatter(zone: string | undefined, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const timeZone = zone && zone !== LOCAL_ZONE ? zone : undefined;
  return formatter(`date|${timeZone ?? ''}|${JSON.stringify(options)}`, (l) => {
    try {
      return new Intl.DateTimeFormat(l, { ...options, timeZone });
    } catch {
      return new Intl.DateTimeFormat(l, options);
    }
  });
}

// The date in the formatter's zone; a text that is no date stays as it is.
function formatIn(format: Intl.DateTimeFormat, text: string): string {
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? text : format.format(date);
}

const REQUEST_TIME: Intl.DateTimeFormatOptions = {
  month: '2-digit',
  day: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
  hourCycle: 'h23',
};

// A request's time: month and day, then the time of day in 24-hour form, in the page's zone.
export function requestTime(createdAt: string, zone: string): string {
  return formatIn(zonedFormatter(zone, REQUEST_TIME), createdAt);
}

// The first formatter of a kind loads the locale's data, which takes long enough to be seen: the
// page makes the ones it needs while its first answers are on their way.
export function prepareUsageFormatters(): void {
  formatMoney(0, true);
  formatNumber(0);
  formatSeconds(0);
  zonedFormatter(undefined, REQUEST_TIME);
}

// The trend's zone as the footer names it: its name, with its offset when the platform knows it.
export function zoneLabel(zone: string): string {
  if (!zone || zone === LOCAL_ZONE) return zonedFormatter(undefined, {}).resolvedOptions().timeZone;
  try {
    const offsets = formatter(`zone|${zone}`, (l) => new Intl.DateTimeFormat(l, { timeZone: zone, timeZoneName: 'shortOffset' }));
    const parts = offsets.formatToParts(0);
    const offset = parts.find((p) => p.type === 'timeZoneName')?.value;
    return offset ? `${zone} (${offset})` : zone;
  } catch {
    return zone;
  }
}

export const isHourly = (trend: UsageTrend) => trend.granularity === 'hour';

const AXIS_DAY: Intl.DateTimeFormatOptions = { month: 'numeric', day: 'numeric' };
const MEDIUM_DAY: Intl.DateTimeFormatOptions = { dateStyle: 'medium' };

// A point's label: the time of day of an hourly point, else its date in UTC (month and day on
// the axis, the medium date elsewhere).
export function pointLabel(point: UsagePoint, hourly: boolean, onAxis = false): string {
  if (hourly) return point.date.slice(11);
  return formatIn(zonedFormatter('UTC', onAxis ? AXIS_DAY : MEDIUM_DAY), point.date);
}

export interface AxisLabel {
  index: number;
  left: string;
}

// Where the axis is labelled: every six hours and the last hour of hourly data, else the first,
// middle and last point. An index past the end (a short series) is skipped, and one index is
// labelled once.
export function axisLabels(count: number, hourly: boolean): AxisLabel[] {
  if (count === 0) return [];
  const last = count - 1;
  const wanted = hourly ? [0, 6, 12, 18, last] : [0, Math.floor(last / 2), last];
  const indices = [...new Set(wanted.filter((i) => i <= last))];
  return indices.map((index) => ({ index, left: `${last === 0 ? 0 : (index / last) * 100}%` }));
}

export interface TrendSummary {
  total: number;
  peak: number;
}

export function summarize(points: readonly UsagePoint[]): TrendSummary {
  let total = 0;
  let peak = 0;
  for (const p of points) {
    total += p.actual_cost;
    if (p.actual_cost > peak) peak = p.actual_cost;
  }
  return { total, peak };
}

export const barHeight = (cost: number, peak: number) => `${peak > 0 ? (cost / peak) * 100 : 0}%`;

// The line under the chart: the detailed point, else the peak, else that nothing was spent.
export function detailLine(point: UsagePoint | undefined, peak: number, hourly: boolean): string {
  if (point) return `${pointLabel(point, hourly)} · ${formatMoney(point.actual_cost, true)}`;
  if (peak > 0) return `${translate(hourly ? 'hourlyPeakCost' : 'peakCost')} ${formatMoney(peak, true)}`;
  return translate('noUsage');
}

export function dateRange(trend: UsageTrend): string {
  if (trend.start_date === trend.end_date) return trend.start_date;
  return translate('usageDateRange', { start: trend.start_date, end: trend.end_date });
}

export interface KeyRef {
  id: number;
  name: string;
  group?: string;
}

// The key a request was made with: its name in the record, else in the key list, else its id.
export function requestKeyName(request: UsageRequest, keys: readonly KeyRef[]): string {
  if (request.api_key_name) return request.api_key_name;
  const known = keys.find((k) => k.id === request.api_key_id);
  return known?.name || translate('usageKeyNumber', { id: request.api_key_id });
}

export const keyChoiceLabel = (key: KeyRef) => (key.group ? `${key.name} · ${key.group}` : key.name);
