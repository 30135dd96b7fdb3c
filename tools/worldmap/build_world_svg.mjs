// Builds assets/demo/world.svg, the world map drawing the demo shield serves, from the
// public-domain Natural Earth outlines packaged by world-atlas (countries at 1:110m),
// projected with d3-geo.
//
//   cd tools/worldmap && npm ci && node build_world_svg.mjs
//
// Every country becomes one self-closing path whose attributes read, in this order,
//   d="…" data-cc="FR" data-x="…" data-y="…"
// which is the form the map reader recognises; x and y (integers) are where pulses are drawn:
// the centroid of the country's largest polygon, or, when that centroid falls outside the
// country (a concave shape such as Vietnam's or Norway's), the polygon's pole of inaccessibility.
// The script stops when a centre does not lie inside its own country.

import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { geoEquirectangular, geoPath } from 'd3-geo';
import { feature } from 'topojson-client';

const here = dirname(fileURLToPath(import.meta.url));
const out = resolve(here, '../../assets/demo/world.svg');
const topo = JSON.parse(readFileSync(resolve(here, 'node_modules/world-atlas/countries-110m.json'), 'utf8'));

// Equirectangular, cropped to the inhabited latitudes (Antarctica is left out). d3-geo cuts
// the shapes that cross the 180th meridian (Russia, Fiji) instead of drawing them across the map.
const WIDTH = 1000;
const NORTH = 84;
const SOUTH = -58;
const HEIGHT = Math.round(((NORTH - SOUTH) * WIDTH) / 360);
const projection = geoEquirectangular()
  .scale(WIDTH / (2 * Math.PI))
  .translate([WIDTH / 2, (NORTH * WIDTH) / 360])
  .clipExtent([[0, 0], [WIDTH, HEIGHT]]);
const path = geoPath(projection).digits(1);

// ISO 3166-1 numeric → alpha-2. world-atlas carries names and numeric ids only.
const ALPHA2 = {
  '004': 'AF', '008': 'AL', '010': 'AQ', '012': 'DZ', '024': 'AO', '031': 'AZ', '032': 'AR',
  '036': 'AU', '040': 'AT', '044': 'BS', '050': 'BD', '051': 'AM', '056': 'BE', '064': 'BT',
  '068': 'BO', '070': 'BA', '072': 'BW', '076': 'BR', '084': 'BZ', '090': 'SB', '096': 'BN',
  '100': 'BG', '104': 'MM', '108': 'BI', '112': 'BY', '116': 'KH', '120': 'CM', '124': 'CA',
  '140': 'CF', '144': 'LK', '148': 'TD', '152': 'CL', '156': 'CN', '158': 'TW', '170': 'CO',
  '178': 'CG', '180': 'CD', '188': 'CR', '191': 'HR', '192': 'CU', '196': 'CY', '203': 'CZ',
  '204': 'BJ', '208': 'DK', '214': 'DO', '218': 'EC', '222': 'SV', '226': 'GQ', '231': 'ET',
  '232': 'ER', '233': 'EE', '238': 'FK', '242': 'FJ', '246': 'FI', '250': 'FR', '260': 'TF',
  '262': 'DJ', '266': 'GA', '268': 'GE', '270': 'GM', '275': 'PS', '276': 'DE', '288': 'GH',
  '300': 'GR', '304': 'GL', '320': 'GT', '324': 'GN', '328': 'GY', '332': 'HT', '340': 'HN',
  '348': 'HU', '352': 'IS', '356': 'IN', '360': 'ID', '364': 'IR', '368': 'IQ', '372': 'IE',
  '376': 'IL', '380': 'IT', '384': 'CI', '388': 'JM', '392': 'JP', '398': 'KZ', '400': 'JO',
  '404': 'KE', '408': 'KP', '410': 'KR', '414': 'KW', '417': 'KG', '418': 'LA', '422': 'LB',
  '426': 'LS', '428': 'LV', '430': 'LR', '434': 'LY', '440': 'LT', '442': 'LU', '450': 'MG',
  '454': 'MW', '458': 'MY', '466': 'ML', '478': 'MR', '484': 'MX', '496': 'MN', '498': 'MD',
  '499': 'ME', '504': 'MA', '508': 'MZ', '512': 'OM', '516': 'NA', '524': 'NP', '528': 'NL',
  '540': 'NC', '548': 'VU', '554': 'NZ', '558': 'NI', '562': 'NE', '566': 'NG', '578': 'NO',
  '586': 'PK', '591': 'PA', '598': 'PG', '600': 'PY', '604': 'PE', '608': 'PH', '616': 'PL',
  '620': 'PT', '624': 'GW', '626': 'TL', '630': 'PR', '634': 'QA', '642': 'RO', '643': 'RU',
  '646': 'RW', '682': 'SA', '686': 'SN', '688': 'RS', '694': 'SL', '703': 'SK', '704': 'VN',
  '705': 'SI', '706': 'SO', '710': 'ZA', '716': 'ZW', '724': 'ES', '728': 'SS', '729': 'SD',
  '732': 'EH', '740': 'SR', '748': 'SZ', '752': 'SE', '756': 'CH', '760': 'SY', '762': 'TJ',
  '764': 'TH', '768': 'TG', '780': 'TT', '784': 'AE', '788': 'TN', '792': 'TR', '795': 'TM',
  '800': 'UG', '804': 'UA', '807': 'MK', '818': 'EG', '826': 'GB', '834': 'TZ', '840': 'US',
  '854': 'BF', '858': 'UY', '860': 'UZ', '862': 'VE', '887': 'YE', '894': 'ZM',
};
// Shapes without a numeric id in the source. Kosovo takes its customary user-assigned code;
// the other two are drawn as part of the country whose code covers them.
const BY_NAME = { 'Kosovo': 'XK', 'N. Cyprus': 'CY', 'Somaliland': 'SO' };
const LEFT_OUT = new Set(['AQ']);

// The rings of a path that d3-geo wrote: "M x,y L x,y … Z", one ring per "M".
function rings(d) {
  return d
    .split('M')
    .filter(Boolean)
    .map((ring) => ring.replace(/Z/g, '').split('L').map((pair) => pair.split(',').map(Number)));
}

// Even-odd point-in-polygon test over every ring of a country (holes included).
function inside([x, y], countryRings) {
  let odd = false;
  for (const ring of countryRings) {
    for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
      const [xi, yi] = ring[i];
      const [xj, yj] = ring[j];
      if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) odd = !odd;
    }
  }
  return odd;
}

function segmentDistance2([px, py], [ax, ay], [bx, by]) {
  let x = ax;
  let y = ay;
  let dx = bx - x;
  let dy = by - y;
  if (dx !== 0 || dy !== 0) {
    const t = ((px - x) * dx + (py - y) * dy) / (dx * dx + dy * dy);
    if (t > 1) {
      x = bx;
      y = by;
    } else if (t > 0) {
      x += dx * t;
      y += dy * t;
    }
  }
  dx = px - x;
  dy = py - y;
  return dx * dx + dy * dy;
}

// Distance from a point to the polygon's outline: positive inside, negative outside.
function signedDistance(point, polygonRings) {
  let best = Infinity;
  for (const ring of polygonRings) {
    for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
      best = Math.min(best, segmentDistance2(point, ring[i], ring[j]));
    }
  }
  return (inside(point, polygonRings) ? 1 : -1) * Math.sqrt(best);
}

// The pole of inaccessibility (the inside point farthest from the outline), found by subdividing
// square cells and dropping those that cannot beat the best point so far (the polylabel method).
function poleOfInaccessibility(polygonRings, precision = 0.05) {
  const outer = polygonRings[0];
  const xs = outer.map(([x]) => x);
  const ys = outer.map(([, y]) => y);
  const minX = Math.min(...xs);
  const minY = Math.min(...ys);
  const width = Math.max(...xs) - minX;
  const height = Math.max(...ys) - minY;
  const cell = (x, y, h) => {
    const d = signedDistance([x, y], polygonRings);
    return { x, y, h, d, max: d + h * Math.SQRT2 };
  };
  let size = Math.min(width, height);
  if (size === 0) return [minX, minY];
  const queue = [];
  for (let x = minX; x < minX + width; x += size) {
    for (let y = minY; y < minY + height; y += size) queue.push(cell(x + size / 2, y + size / 2, size / 2));
  }
  let best = cell(minX + width / 2, minY + height / 2, 0);
  while (queue.length) {
    queue.sort((a, b) => a.max - b.max);
    const c = queue.pop();
    if (c.d > best.d) best = c;
    if (c.max - best.d <= precision) continue;
    size = c.h / 2;
    queue.push(cell(c.x - size, c.y - size, size), cell(c.x + size, c.y - size, size));
    queue.push(cell(c.x - size, c.y + size, size), cell(c.x + size, c.y + size, size));
  }
  return [best.x, best.y];
}

const countries = new Map(); // code → { d: [], best: {area, x, y} }
const features = feature(topo, topo.objects.countries).features;
for (const f of features) {
  const code = ALPHA2[f.id] ?? BY_NAME[f.properties.name];
  if (!code) throw new Error(`no country code for ${f.id} ${f.properties.name}`);
  if (LEFT_OUT.has(code)) continue;
  const polys = f.geometry.type === 'Polygon' ? [f.geometry.coordinates] : f.geometry.coordinates;
  const entry = countries.get(code) ?? { d: [], best: { area: -1, x: 0, y: 0 } };
  for (const coordinates of polys) {
    const polygon = { type: 'Polygon', coordinates };
    const d = path(polygon);
    if (!d) continue;
    entry.d.push(d);
    const area = path.area(polygon);
    if (area > entry.best.area) {
      const [x, y] = path.centroid(polygon);
      entry.best = { area, x, y, d };
    }
  }
  countries.set(code, entry);
}

for (const [code, entry] of countries) {
  if (!entry.d.length) continue;
  const all = entry.d.flatMap(rings);
  const centre = () => [Math.round(entry.best.x), Math.round(entry.best.y)];
  if (!inside(centre(), all)) {
    [entry.best.x, entry.best.y] = poleOfInaccessibility(rings(entry.best.d));
  }
  if (!inside(centre(), all)) throw new Error(`the centre of ${code} (${centre()}) is outside the country`);
  [entry.best.x, entry.best.y] = centre();
}

const lines = [
  `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${WIDTH} ${HEIGHT}">`,
  '<!-- Country outlines: Natural Earth (public domain), 1:110m, through world-atlas. -->',
];
for (const [code, { d, best }] of [...countries].sort(([a], [b]) => a.localeCompare(b))) {
  if (!d.length) continue;
  lines.push(`<path d="${d.join('')}" data-cc="${code}" data-x="${Math.round(best.x)}" data-y="${Math.round(best.y)}"/>`);
}
lines.push('</svg>', '');
writeFileSync(out, lines.join('\n'));
console.log(`${out}: ${countries.size} countries, ${WIDTH}x${HEIGHT}`);
