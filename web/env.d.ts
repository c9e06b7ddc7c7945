/// <reference types="vite/client" />
declare const __QUORBIT_PRODUCTION__: boolean;
declare module '*.vue' {
  import type { DefineComponent } from 'vue';
  const component: DefineComponent<object, object, unknown>;
  export default component;
}
